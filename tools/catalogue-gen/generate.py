#!/usr/bin/python3
"""Writes the project catalogue's data file, resources/catalogue/catalogue.json.

Every value in the file is invented: artist names, titles, contract addresses, project
numbers, minting ids, token lists and the asset constants of the provider projects. The
catalogue's make-up (how many projects of each contract family, network and scope, which of
them are listed in the registry, in which order, and the constraints between their fields) is
fixed by the application and asserted here before anything is written.

The output is deterministic (fixed seed), so running the script again gives the same file.

    /usr/bin/python3 tools/catalogue-gen/generate.py [--output PATH]

Needs Debian's python3-pycryptodome (Keccak-256 for the EIP-55 checksum of addresses).
"""

import argparse
import hashlib
import json
import os
import random
import sys
from collections import Counter

from Cryptodome.Hash import keccak

SEED = 20240611
rng = random.Random(SEED)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_OUTPUT = os.path.join(ROOT, "resources", "catalogue", "catalogue.json")

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"

# Scope case names in declaration order (positions 0 to 13).
SCOPES = [
    "artistInResidence", "collaboration",
    "emberline", "tidewell", "quarrystone", "halcyonArc", "mossGate",
    "lanternRow", "cinderVale", "northlight", "saltmarsh", "glasshouse",
    "civara", "other",
]
COLLECTION_TITLES = [
    "Emberline", "Tidewell Editions", "Quarrystone", "Halcyon Arc", "Moss Gate",
    "Lantern Row", "Cinder Vale Series", "Northlight", "Saltmarsh Studies", "Glasshouse",
]


def pos(n):
    return SCOPES[n]


# ---------------------------------------------------------------------------------------
# Addresses and identifiers

def keccak256(data):
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.hexdigest()


def eip55(hex40):
    """The EIP-55 mixed-case checksum form of a 40-digit lower-case hexadecimal address."""
    digest = keccak256(hex40.encode("ascii"))
    out = []
    for i, c in enumerate(hex40):
        out.append(c.upper() if c.isalpha() and int(digest[i], 16) >= 8 else c)
    return "0x" + "".join(out)


_used_addresses = set()


def new_address():
    while True:
        hex40 = "".join(rng.choice("0123456789abcdef") for _ in range(40))
        address = eip55(hex40)
        # Mixed case for certain (an address with no letter at all would be its own lower case).
        if hex40 not in _used_addresses and address != address.lower() and address != "0x" + hex40.upper():
            _used_addresses.add(hex40)
            return address


def b58encode(data):
    n = int.from_bytes(data, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = BASE58[r] + out
    pad = len(data) - len(data.lstrip(b"\0"))
    return "1" * pad + out


def new_tezos_address():
    # An originated-contract address: base58check of the KT1 prefix and a 20-byte hash.
    payload = bytes([2, 90, 121]) + bytes(rng.getrandbits(8) for _ in range(20))
    check = hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    return b58encode(payload + check)


def new_cid():
    # A version-0 CID: base58 of the sha2-256 multihash header and a 32-byte digest.
    return b58encode(bytes([0x12, 0x20]) + bytes(rng.getrandbits(8) for _ in range(32)))


# ---------------------------------------------------------------------------------------
# Names

FIRST = ["Ada", "Bram", "Céline", "Dario", "Elin", "Farah", "Gideon", "Hana", "Ilse", "Jonas",
         "Kaito", "Lena", "Mateo", "Noor", "Otto", "Priya", "Quinn", "Rafaël", "Saoirse", "Tomasz",
         "Uma", "Viggo", "Wren", "Ximena", "Yusuf", "Zoë", "Anouk", "Björn", "Cato", "Dagny",
         "Emeka", "Fenna", "Goran", "Hedda", "Ines", "Jarek", "Kiri", "Loïc", "Mirela", "Nils"]
LAST = ["Albrecht", "Barrow", "Castellan", "Duarte", "Eskildsen", "Fairweather", "Grünewald",
        "Halloran", "Ibáñez", "Jansen", "Kowalczyk", "Lindqvist", "Moreau", "Nakamura", "Okafor",
        "Pellegrini", "Quist", "Rosenthal", "Sørensen", "Thibault", "Underhill", "Varga", "Whitlock",
        "Yilmaz", "Zander", "Ashgrove", "Bellweather", "Corvin", "Dunmore", "Ellery"]
GROUPS = ["Studio Ferrum", "Kiln & Copper", "Atelier Noctua", "The Paper Orchard", "Ninefold",
          "Collective 1/12", "Lumen & Lathe", "Field Office", "Quiet Machines", "Orbit Works"]
ADJECTIVES = ["Quiet", "Folded", "Drifting", "Hollow", "Saturated", "Brittle", "Luminous", "Tangled",
              "Patient", "Restless", "Woven", "Scattered", "Molten", "Silent", "Gilded", "Faded",
              "Crooked", "Tidal", "Borrowed", "Ashen", "Velvet", "Paper", "Iron", "Glass"]
NOUNS = ["Meridians", "Lattices", "Orchards", "Harbours", "Signals", "Strata", "Currents", "Gardens",
         "Engines", "Mirrors", "Fields", "Tides", "Archives", "Vessels", "Horizons", "Grids",
         "Murmurs", "Thresholds", "Constellations", "Rooms", "Echoes", "Maps", "Weathers", "Knots"]
SINGLE_TITLES = ["Ōkami", "Nocturne No. 3", "Untitled (Blue)", "Ferns", "Sol", "Après", "Quod",
                 "Étude for Light", "Field_Notes", "Rain, Again", "Twelve Doors", "Ink & Salt"]


def identifier(text):
    """An ASCII identifier in upper camel case made from a display text."""
    table = str.maketrans("ÀÁÂÄÅÆÇÈÉÊËÌÍÎÏÑÒÓÔÖØŌÙÚÛÜÝàáâäåæçèéêëìíîïñòóôöøōùúûüýÿß",
                          "AAAAAACEEEEIIIINOOOOOOUUUUYaaaaaaceeeeiiiinoooooouuuuyys")
    words = []
    for raw in text.translate(table).replace("&", " And ").replace("/", " Of ").split():
        word = "".join(c for c in raw if c.isascii() and c.isalnum())
        if word:
            words.append(word[0].upper() + word[1:])
    name = "".join(words)
    if not name or not name[0].isalpha():
        name = "P" + name
    return name


def artist_names(count):
    names = []
    seen = set()
    combos = [f"{f} {l}" for f in FIRST for l in LAST]
    rng.shuffle(combos)
    pool = GROUPS + combos
    for name in pool:
        if len(names) == count:
            break
        if name in seen or not 4 <= len(name) <= 30:
            continue
        seen.add(name)
        names.append(name)
    return names


def project_titles(count):
    titles = list(SINGLE_TITLES)
    combos = [f"{a} {n}" for a in ADJECTIVES for n in NOUNS]
    rng.shuffle(combos)
    for t in combos:
        if len(titles) == count:
            break
        titles.append(t)
    rng.shuffle(titles)
    assert len(set(titles)) == count and all(3 <= len(t) <= 35 for t in titles)
    return titles


# ---------------------------------------------------------------------------------------
# The types

def make_types():
    c = {
        "ArtBlocksContract": {"mainnetAddress": new_address()},
        "CivaraContract": {"mainnetAddress": new_address(), "sepoliaAddress": new_address()},
        "VantorContract": {"mainnetAddress": new_address()},
        "VantorContractV3": {"mainnetAddress": new_address(), "sepoliaAddress": new_address()},
        "VantorFlexContract": {"mainnetAddress": new_address(), "sepoliaAddress": new_address()},
        "VantorFlexContractV3": {"sepoliaAddress": new_address()},
    }
    c["VantorContract"]["sepoliaAddress"] = c["CivaraContract"]["sepoliaAddress"]
    c["VantorFlexContractV3"] = {"mainnetAddress": c["VantorFlexContract"]["mainnetAddress"],
                                 "sepoliaAddress": c["VantorFlexContractV3"]["sepoliaAddress"]}
    namespaces = {k: c[k] for k in ["ArtBlocksContract", "CivaraContract", "VantorContract", "VantorContractV3",
                                    "VantorFlexContract", "VantorFlexContractV3"]}

    vantor = c["VantorContract"]["mainnetAddress"]
    flex = c["VantorFlexContract"]["mainnetAddress"]
    civara = c["CivaraContract"]["mainnetAddress"]
    artblocks = c["ArtBlocksContract"]["mainnetAddress"]
    v3 = c["VantorContractV3"]["mainnetAddress"]
    further = new_address()
    tezos_a = new_tezos_address()
    tezos_b = new_tezos_address()

    types = []

    def add(**fields):
        t = {"family": "artBlocksEcosystem", "network": "ethereum-mainnet", "projectId": 0,
             "scope": None, "preferred": "dynamic", "layout": "base", "listed": True, "role": None}
        t.update(fields)
        types.append(t)
        return t

    # Vantor: ids 1..84.
    vantor_ids = list(range(1, 85))
    rng.shuffle(vantor_ids)
    add(contract=vantor, projectId=vantor_ids.pop(), scope=pos(2), role="notifyOnly")
    add(contract=vantor, projectId=vantor_ids.pop(), scope=pos(2), role="secondNotifyOnly")
    add(contract=vantor, projectId=vantor_ids.pop(), scope=pos(4), role="pointClick")
    add(contract=vantor, projectId=vantor_ids.pop(), scope=pos(7), preferred="static", listed=False)
    add(contract=vantor, projectId=vantor_ids.pop(), custom="generatorPage")
    for _ in range(2):
        add(contract=vantor, projectId=vantor_ids.pop(), scope="civara", preferred="static")
    while vantor_ids:
        add(contract=vantor, projectId=vantor_ids.pop())

    # VantorFlex: 28 of the ids 1..29.
    flex_ids = list(range(1, 30))
    flex_ids.remove(rng.choice(flex_ids))
    rng.shuffle(flex_ids)
    shuffled_scopes = ["artistInResidence"] * 5 + [pos(5)] * 4 + [pos(8)] * 4 + [pos(9)] * 4
    for spec in shuffled_provider_specs():
        add(contract=flex, projectId=flex_ids.pop(), scope=shuffled_scopes.pop(0), shuffled=spec)
    add(contract=flex, projectId=flex_ids.pop(), custom="mediaProxy")
    while flex_ids:
        add(contract=flex, projectId=flex_ids.pop())

    # Civara: ids 0..7, all of the civara scope.
    for pid in range(8):
        add(contract=civara, projectId=pid, scope="civara", preferred="static",
            role="cornerEdgeBackground" if pid == 3 else None)

    # The outside platform's contract: two- and three-digit project numbers.
    ab_ids = rng.sample(range(10, 1000), 7)
    add(contract=artblocks, projectId=ab_ids.pop(), scope="collaboration", role="orientationKey")
    add(contract=artblocks, projectId=ab_ids.pop(), scope="collaboration", listed=False)
    while ab_ids:
        add(contract=artblocks, projectId=ab_ids.pop())

    add(contract=v3, projectId=0)
    # The further contract: one row written in lower case.
    add(contract=further, projectId=0)
    add(contract=further.lower(), projectId=rng.randint(1, 40))

    # Foundation: one contract each.
    for _ in range(4):
        add(contract=new_address(), family="foundation")

    # Custom on Ethereum: the launchpad type, two of scope other outside the registry (one of
    # them project 1), eleven listed.
    add(contract=new_address(), family="custom", scope=pos(4), layout="launchpad", listed=False)
    add(contract=new_address(), family="custom", scope="other", listed=False, projectId=1)
    add(contract=new_address(), family="custom", scope="other", listed=False)
    for _ in range(11):
        add(contract=new_address(), family="custom")

    # Custom on Base: five Highlight types (one static) and one more.
    for i in range(5):
        add(contract=new_address(), family="custom", network="base-mainnet", scope="artistInResidence",
            layout="highlight", preferred="static" if i == 2 else "dynamic",
            slug="".join(rng.choice("0123456789abcdef") for _ in range(24)), mintVectorId=rng.randint(100, 999))
    add(contract=new_address(), family="custom", network="base-mainnet")

    # Tezos: two contracts, two types each.
    a_ids = sorted(rng.sample(range(1, 4000), 64))
    b_ids = sorted(rng.sample(range(1, 4000), 100))
    rng.shuffle(a_ids)
    rng.shuffle(b_ids)
    case1 = add(contract=tezos_a, family="custom", network="tezos", scope="collaboration", tezos=sorted(a_ids[:50]),
                case=1, last=True)
    case2 = add(contract=tezos_b, family="custom", network="tezos", scope="collaboration", tezos=sorted(b_ids[:50]),
                case=2, listed=False)
    case3 = add(contract=tezos_a, family="custom", network="tezos", scope="collaboration", tezos=sorted(a_ids[50:]),
                case=3, listed=False)
    case4 = add(contract=tezos_b, family="custom", network="tezos", scope="collaboration", tezos=sorted(b_ids[50:]),
                case=4, listed=False)

    # Scopes of the remaining types.
    want = {"artistInResidence": 22, "collaboration": 28, "civara": 10, "other": 4}
    for i, n in enumerate([10, 7, 13, 11, 11, 10, 12, 12, 7, 1]):
        want[pos(i + 2)] = n
    have = Counter(t["scope"] for t in types if t["scope"])
    pool = []
    for scope in SCOPES:
        pool += [scope] * (want[scope] - have[scope])
    free = [t for t in types if not t["scope"]]
    assert len(pool) == len(free), (len(pool), len(free))
    rng.shuffle(pool)
    for t, scope in zip(free, pool):
        t["scope"] = scope

    # Static renditions: 17 more plain Vantor types (27 artBlocks in all).
    plain_vantor = [t for t in types if t["contract"] == vantor and t["preferred"] == "dynamic"
                    and not t["role"] and "custom" not in t and t["listed"]]
    for t in rng.sample(plain_vantor, 27 - sum(1 for t in types if t["family"] == "artBlocksEcosystem"
                                               and t["preferred"] == "static")):
        t["preferred"] = "static"

    return types, namespaces, {"A": tezos_a, "B": tezos_b}, [case1, case2, case3, case4], further


def shuffled_provider_specs():
    specs = []
    exts = ["png"] * 6 + ["jpg"]
    rng.shuffle(exts)
    for i in range(6):
        specs.append(("modulo", 1, 100, exts[i], "second"))
    specs.append(("modulo", 0, 99, "png", "second"))
    specs.append(("modulo", 0, 466, "png", "second"))
    for ext in ["png", "jpg", "jpg", "jpg", "jpg"]:
        specs.append(("mulberry", 0, 99, ext, "first"))
    specs.append(("mulberryPlusOne", 0, 1057, "png", "first"))
    specs.append(("tokenIdUnshuffled", 0, 99, "png", "first"))
    specs.append(("tokenIdMulberry", 0, 99, "png", "first"))
    specs.append(("tokenIdMulberryThreeDigits", 1, 539, "png", "first"))
    out = []
    for form, first, last, ext, gateway in specs:
        out.append({"firstAssetNumber": first, "lastAssetNumber": last,
                    "shuffleSeed": rng.randint(1, 2 ** 32 - 1), "ipfsFolderCid": new_cid(),
                    "assetFileExtension": ext, "gateway": gateway, "form": form})
    rng.shuffle(out)
    return out


# ---------------------------------------------------------------------------------------
# Namespaces, registry and the file

def build():
    types, namespaces, tezos, cases, further = make_types()
    assert len(types) == 158

    titles = project_titles(158)
    for t, title in zip(types, titles):
        t["projectName"] = title

    # Artist namespaces: 112 of one type, 14 of two, one of eight, one of ten. The ten civara
    # types share one namespace; the rest are spread at random.
    names = artist_names(128)
    civ = [t for t in types if t["scope"] == "civara"]
    rest = [t for t in types if t["scope"] != "civara"]
    rng.shuffle(rest)
    sizes = [8] + [2] * 14 + [1] * 112
    groups = [civ]
    for size in sizes:
        groups.append([rest.pop() for _ in range(size)])
    assert not rest and len(groups) == 128
    rng.shuffle(groups)
    artists = []
    for name, group in zip(names, groups):
        artists.append({"namespace": identifier(name), "artistName": name, "types": group})
    assert len({a["namespace"] for a in artists}) == 128
    # One type of a one-type namespace carries another namespace's artist name.
    borrower = next(a for a in artists if len(a["types"]) == 1)
    lender = next(a for a in artists if len(a["types"]) == 2)
    borrower["types"][0]["artistNamespace"] = lender["namespace"]

    for a in artists:
        used = set()
        for t in a["types"]:
            name = identifier(t["projectName"])
            while name in used:
                name += "Edition"
            used.add(name)
            t["typeName"] = name
            t["fullName"] = a["namespace"] + "." + name
            t["artistName"] = a["artistName"] if "artistNamespace" not in t else lender["artistName"]

    # Registry: scope groups in their fixed sequence, the tezos entry last. The collaboration
    # group starts with the item view's collaboration row.
    listed = [t for t in types if t["listed"] and not t.get("last")]
    sequence = ["collaboration", "artistInResidence", pos(9), pos(10), pos(8), pos(2), pos(3), pos(4), pos(5),
                pos(6), pos(7), "civara", pos(11), "other"]
    registry = []
    for scope in sequence:
        group = [t for t in listed if t["scope"] == scope]
        rng.shuffle(group)
        if scope == "collaboration":
            first = next(t for t in group if t["role"] == "orientationKey")
            group.remove(first)
            group.insert(0, first)
        registry += group
    registry.append(cases[0])

    # Preview table: nine custom contracts in a fixed order.
    eth_custom = [t for t in types if t["family"] == "custom" and t["network"] == "ethereum-mainnet"]
    base_custom = [t for t in types if t["family"] == "custom" and t["network"] == "base-mainnet"]
    plain_base = next(t for t in base_custom if t["layout"] == "base")
    highlight = next(t for t in base_custom if t["layout"] == "highlight")
    picked = rng.sample(eth_custom, 7)
    folder_rows = picked[:4] + [plain_base, highlight]
    rng.shuffle(folder_rows)
    files = ["0.png", "0.mp4", "0.mp4", "0.png", "0.mp4", "0.mp4"]
    preview = []
    for t, f in zip(folder_rows, files):
        preview.append({"contractAddress": t["contract"], "ipfsFolderCid": new_cid(), "fileName": f})
    preview.append({"contractAddress": picked[4]["contract"],
                    "imageUrl": "https://images.example/previews/" + picked[4]["typeName"].lower() + ".jpg"})
    preview.append({"contractAddress": picked[5]["contract"]})
    preview.append({"contractAddress": picked[6]["contract"]})
    # One entry written in lower case: the table compares without regard to case.
    preview[1]["contractAddress"] = preview[1]["contractAddress"].lower()

    roles = {t["role"]: t["fullName"] for t in types if t["role"]}

    def row(t):
        out = {"name": t["typeName"]}
        if "artistNamespace" in t:
            out["artistNamespace"] = t["artistNamespace"]
        out.update({
            "contractAddress": t["contract"],
            "typeContractAddress": t["contract"],
            "contractFamily": t["family"],
            "network": t["network"],
            "typeNetwork": t["network"],
            "projectId": t["projectId"],
            "projectName": t["projectName"],
            "type": t["scope"],
            "preferredAsset": t["preferred"],
        })
        if t["layout"] != "base":
            out["layout"] = t["layout"]
        if t["layout"] == "highlight":
            out["projectSlug"] = t["slug"]
            out["mintVectorId"] = t["mintVectorId"]
        if t["layout"] == "launchpad":
            out["launchpadId"] = 0
        if "tezos" in t:
            out["tezosTokenIds"] = t["tezos"]
        if "shuffled" in t:
            out["shuffledAssetUrlProvider"] = t["shuffled"]
        if "custom" in t:
            out["customAssetUrlProvider"] = {"rule": t["custom"]}
        return out

    document = {
        "format": "quillon-catalogue",
        "version": 1,
        "collections": [{"case": pos(i + 2), "title": COLLECTION_TITLES[i]} for i in range(10)],
        "contractNamespaces": namespaces,
        "artists": [{"namespace": a["namespace"], "artistName": a["artistName"],
                     "types": [row(t) for t in a["types"]]} for a in artists],
        "registry": [t["fullName"] for t in registry],
        "tezosCases": [t["fullName"] for t in cases],
        "previewTable": preview,
        "itemViewRows": {k: roles[k] for k in
                         ["cornerEdgeBackground", "notifyOnly", "orientationKey", "pointClick", "secondNotifyOnly"]},
    }
    check(types, registry, further)
    return document


def check(types, registry, further):
    """The make-up the application relies on (the C++ test checks the written file again)."""
    assert len(types) == 158 and len(registry) == 150
    assert len({t["projectName"] for t in types}) == 158
    fam = Counter((t["family"], t["network"]) for t in types)
    assert fam == {("artBlocksEcosystem", "ethereum-mainnet"): 130, ("foundation", "ethereum-mainnet"): 4,
                   ("custom", "ethereum-mainnet"): 14, ("custom", "base-mainnet"): 6, ("custom", "tezos"): 4}, fam
    assert len({t["contract"].lower() for t in types}) == 32
    assert len({t["contract"].lower() for t in registry}) == 28
    assert sum(1 for t in types if t["contract"] == t["contract"].lower() and t["contract"].startswith("0x")) == 1
    assert sum(1 for t in types if t["preferred"] == "static") == 28
    assert sum(1 for t in registry if t["preferred"] == "static") == 27
    assert sum(1 for t in types if t["contract"] == further.lower()) == 1
    zero = [t for t in registry if t["family"] == "artBlocksEcosystem" and t["projectId"] == 0]
    assert len(zero) == 3 and len({t["contract"].lower() for t in zero}) == 3
    shuffled_scopes = {t["scope"] for t in types if "shuffled" in t}
    assert len(shuffled_scopes) == 4


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    args = parser.parse_args()
    document = build()
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"wrote {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
