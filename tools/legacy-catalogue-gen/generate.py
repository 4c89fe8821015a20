#!/usr/bin/python3
"""Writes the older project catalogue's data file, resources/wallet/legacy-catalogue.json.

Every value in the file is invented: artist names, project titles, contract addresses,
project numbers, launch numbers, the event slug, shuffle seeds and IPFS folder ids. The
catalogue's make-up (how many members of each layout and scope, which of them the registry
lists and in which order, which contracts carry many projects and which carry one) is fixed
by the wallet code that reads the file; the script asserts it before anything is written.

The output is deterministic (fixed seed): running the script again gives the same file.

    /usr/bin/python3 tools/legacy-catalogue-gen/generate.py [--output PATH]

Needs Debian's python3-pycryptodome (Keccak-256 for the mixed-case checksum of addresses).
"""

import argparse
import json
import os
import random
import sys
from collections import Counter

from Cryptodome.Hash import keccak

SEED = 7101_2024
rng = random.Random(SEED)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_OUTPUT = os.path.join(ROOT, "resources", "wallet", "legacy-catalogue.json")

BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"

# Scope case names in declaration order (positions 0 to 9); must match CoreContract::Projects::Scope.
SCOPES = ["artistInResidence", "collaboration",
          "saltLight", "ironTide", "paleHarbor", "quietSignal", "driftEditions", "hollowReach",
          "civara", "other"]
AIR, COLLAB, C2, C3, C4, C5, C6, C7, CIVARA, OTHER = SCOPES


# ---------------------------------------------------------------------------------------
# Addresses and ids

def eip55(hex40):
    """The mixed-case checksum form of a 40-digit lower-case hexadecimal address."""
    h = keccak.new(digest_bits=256)
    h.update(hex40.encode("ascii"))
    digest = h.hexdigest()
    return "0x" + "".join(c.upper() if c.isalpha() and int(digest[i], 16) >= 8 else c
                          for i, c in enumerate(hex40))


_used_addresses = set()


def new_address():
    while True:
        hex40 = "".join(rng.choice("0123456789abcdef") for _ in range(40))
        address = eip55(hex40)
        # Mixed case for certain: at least one lower-case and one upper-case letter.
        if (hex40 not in _used_addresses and address[2:] != address[2:].lower()
                and address[2:] != address[2:].upper()):
            _used_addresses.add(hex40)
            return address


def new_cid():
    """A fictitious version-0 folder id: "Qm" and 44 base58 characters."""
    return "Qm" + "".join(rng.choice(BASE58) for _ in range(44))


# ---------------------------------------------------------------------------------------
# Names

FIRST = ["Alma", "Bastian", "Corin", "Delphine", "Edda", "Florin", "Greta", "Hollis", "Isaura",
         "Joren", "Kasimir", "Liesl", "Marisol", "Nikodem", "Ottilie", "Perrin", "Rosalind",
         "Silas", "Tamsin", "Ulrike", "Valentin", "Wilhelmina", "Yara", "Zeno", "Amara", "Benedikt",
         "Clementine", "Dorian", "Esme", "Faustine", "Gunnar", "Helka", "Ivo", "Juniper"]
LAST = ["Abernathy", "Brightwater", "Calloway", "Delacroix-Voss", "Eberhart", "Fenwick", "Galloway",
        "Hartigan", "Ivanova", "Juhl", "Kestrel", "Lowther", "Marchetti", "Novak", "Oyelaran",
        "Pemberton", "Quennell", "Ravensworth", "Strand", "Tregarthen", "Ueda", "Vasquez", "Winslow",
        "Yarrow", "Zeller", "Ashcombe", "Blackwood", "Coldwell"]
GROUPS = ["Studio Parallax", "Moth & Meridian", "The Lantern Guild", "Atelier Sundial",
          "Nine Rivers Collective"]
ADJECTIVES = ["Amber", "Bent", "Cobalt", "Dusky", "Errant", "Fallow", "Gentle", "Hushed", "Idle",
              "Jagged", "Kindled", "Lucid", "Muted", "Nimble", "Opal", "Pale", "Quilted", "Russet",
              "Sunken", "Tender", "Umber", "Vivid", "Wistful", "Zephyr"]
NOUNS = ["Arcs", "Beacons", "Canopies", "Dunes", "Embers", "Fables", "Glyphs", "Hollows",
         "Islands", "Junctions", "Kites", "Lanterns", "Mosaics", "Nests", "Orbits", "Parables",
         "Quarries", "Ribbons", "Shoals", "Terraces", "Undertows", "Vessels", "Waypoints", "Zeniths"]
SINGLE_TITLES = ["Ondine", "Study in Grey", "Hinterland", "Aubade", "Kōan", "Small Hours",
                 "Nine Windows", "Salt & Ash", "Threnody"]


def identifier(text):
    """An ASCII identifier in upper camel case made from a display text."""
    table = str.maketrans("ÀÁÂÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÖŌÙÚÛÜàáâäåçèéêëìíîïñòóôöōùúûüß",
                          "AAAAACEEEEIIIINOOOOOUUUUaaaaaceeeeiiiinooooouuuus")
    words = []
    for raw in text.translate(table).replace("&", " And ").replace("-", " ").split():
        word = "".join(c for c in raw if c.isascii() and c.isalnum())
        if word:
            words.append(word[0].upper() + word[1:])
    name = "".join(words)
    assert name and name[0].isalpha(), text
    return name


def unique_texts(candidates, count):
    """The first `count` candidates whose identifiers differ."""
    texts, ids = [], set()
    for text in candidates:
        if len(texts) == count:
            break
        if identifier(text) not in ids:
            ids.add(identifier(text))
            texts.append(text)
    assert len(texts) == count
    return texts


def artist_names(count):
    combos = [f"{f} {l}" for f in FIRST for l in LAST]
    rng.shuffle(combos)
    return unique_texts(GROUPS + combos, count)


def project_titles(count):
    combos = [f"{a} {n}" for a in ADJECTIVES for n in NOUNS]
    rng.shuffle(combos)
    titles = unique_texts(SINGLE_TITLES + combos, count)
    rng.shuffle(titles)
    return titles


# ---------------------------------------------------------------------------------------
# Members

def make_catalogue():
    families = {
        "ArtBlocksContract": {"address": new_address()},
        "CivaraContract": {"address": new_address()},
        "VantorContract": {"address": new_address(), "staging": new_address()},
        "VantorFlexContract": {"address": new_address(), "staging": new_address()},
    }
    artblocks = families["ArtBlocksContract"]["address"]
    civara = families["CivaraContract"]["address"]
    vantor = families["VantorContract"]["address"]
    vantor_staging = families["VantorContract"]["staging"]
    flex = families["VantorFlexContract"]["address"]

    # Project numbers per multi-project contract, drawn without repetition.
    pools = {
        artblocks: [n for n in range(1, 400) if n != 12],
        vantor: list(range(1, 90)),
        vantor_staging: list(range(1, 40)),
        flex: list(range(1, 60)),
    }
    for pool in pools.values():
        rng.shuffle(pool)

    def family_id(contract):
        return pools[contract].pop()

    members = []
    single_project = []

    def add(scope, contract, project_id=0, layout="plain", preferred="dynamic", listed=True, **extra):
        m = {"scope": scope, "contractAddress": contract, "projectId": project_id, "layout": layout,
             "preferredAsset": preferred, "listed": listed}
        m.update(extra)
        members.append(m)
        return m

    def single():
        address = new_address()
        single_project.append(address)
        return address

    # Artist In Residence: 11 plain, on the shared platform contract (project 12 among them).
    add(AIR, artblocks, 12)
    for _ in range(10):
        add(AIR, artblocks, family_id(artblocks))

    # Collaborations: 9 plain (2 single-project set, 2 in neither set, 5 on the family contract),
    # 7 named, 1 event.
    collab_plain = [add(COLLAB, single()), add(COLLAB, single()),
                    add(COLLAB, new_address()), add(COLLAB, new_address())]
    for _ in range(5):
        collab_plain.append(add(COLLAB, vantor, family_id(vantor)))
    collab_plain[5]["collaborator"] = True
    for _ in range(7):
        add(COLLAB, vantor, family_id(vantor), layout="named")
    add(COLLAB, vantor, family_id(vantor), layout="event", preferred="static", launchpadId=0,
        eventName="lantern-night")

    # Collection case 2: 4 single-project set, 6 on the shared platform contract.
    for _ in range(4):
        add(C2, single())
    for _ in range(6):
        add(C2, artblocks, family_id(artblocks))

    # Collection case 3: 1 in neither set, 5 on the shared platform contract; 3 static.
    add(C3, new_address(), preferred="static")
    for i in range(5):
        add(C3, artblocks, family_id(artblocks), preferred="static" if i < 2 else "dynamic")

    # Collection case 4: 13 plain, one unlisted; 4 static.
    for i in range(12):
        add(C4, vantor, family_id(vantor), preferred="static" if i in (1, 4, 7) else "dynamic")
    add(C4, new_address(), preferred="static", listed=False)

    # Collection case 5: 11 launchpad on the staging contract, launch 0.
    for _ in range(11):
        add(C5, vantor_staging, family_id(vantor_staging), layout="launchpad", launchpadId=0)

    # Collection case 6: 7 shuffled providers, 1 custom provider, 3 others (one declares the
    # marketplace image lookup and sits on a single-project contract).
    ranges = [[1, 100]] * 6 + [[0, 99]]
    extensions = ["png"] * 6 + ["jpg"]
    rng.shuffle(ranges)
    rng.shuffle(extensions)
    for i in range(7):
        add(C6, flex, family_id(flex), shuffled={
            "firstAssetId": ranges[i][0], "lastAssetId": ranges[i][1],
            "shuffleSeed": rng.randrange(0, 1_000_000), "ipfsCid": new_cid(),
            "assetFileExtension": extensions[i]})
    add(C6, artblocks, family_id(artblocks), customProvider=True)
    add(C6, single(), imageLookup=True)
    add(C6, flex, family_id(flex))
    add(C6, flex, family_id(flex))

    # Collection case 7: 8 plain (4 in neither set, 3 on the flex contract, 1 unlisted with no
    # contract) and 3 launchpad (2 listed on the flex contract, 1 unlisted).
    for _ in range(4):
        add(C7, new_address())
    for _ in range(3):
        add(C7, flex, family_id(flex))
    add(C7, "", listed=False)
    add(C7, flex, family_id(flex), layout="launchpad", launchpadId=1)
    add(C7, flex, family_id(flex), layout="launchpad", launchpadId=2)
    add(C7, new_address(), layout="launchpad", launchpadId=0, listed=False)

    # Civaras: 6 plain and 1 launchpad on the maker's own contract, projects 0 to 6, all static.
    civara_ids = list(range(7))
    rng.shuffle(civara_ids)
    for i in range(6):
        add(CIVARA, civara, civara_ids[i], preferred="static")
    add(CIVARA, civara, civara_ids[6], layout="launchpad", preferred="static", launchpadId=3)

    # Other: one plain project in neither set.
    add(OTHER, new_address())

    return families, single_project, members


def assign_names(members):
    """Groups the members into artist namespaces (one of 7, one of 5, four of 2, 78 of 1)."""
    names = artist_names(84)
    titles = project_titles(len(members))
    for m, title in zip(members, titles):
        m["projectName"] = title
        m["typeName"] = identifier(title)

    civaras = [m for m in members if m["scope"] == CIVARA]
    rest = [m for m in members if m["scope"] != CIVARA]
    rng.shuffle(rest)
    groups = [civaras, rest[0:5]] + [rest[5 + 2 * i: 7 + 2 * i] for i in range(4)]
    groups += [[m] for m in rest[13:]]
    rng.shuffle(groups)

    namespaces = []
    for name, group in zip(names, groups):
        ns = {"identifier": identifier(name), "name": name, "members": []}
        for m in group:
            m["namespace"] = ns["identifier"]
            if m["layout"] in ("plain", "launchpad"):
                if m.pop("collaborator", False):
                    other = next(n for n in names if n != name and " " in n and "&" not in n)
                    m["artistName"] = f"{name} & {other}"
                else:
                    m["artistName"] = name
            ns["members"].append(m)
        namespaces.append(ns)
    assert len(namespaces) == 84
    return namespaces


def row_order(members):
    """The registry's lists in row order, members named "Namespace.Type"."""
    lists = {}
    for scope in SCOPES:
        rows = [m for m in members if m["scope"] == scope and m["listed"]]
        rng.shuffle(rows)
        lists[scope] = [f'{m["namespace"]}.{m["typeName"]}' for m in rows]
    return lists


def member_json(m):
    out = {"type": m["typeName"], "layout": m["layout"], "projectName": m["projectName"]}
    if "artistName" in m:
        out["artistName"] = m["artistName"]
    out.update({"contractAddress": m["contractAddress"], "projectId": m["projectId"],
                "scope": m["scope"], "preferredAsset": m["preferredAsset"]})
    for key in ("launchpadId", "eventName", "shuffled"):
        if key in m:
            out[key] = m[key]
    if m.get("customProvider"):
        out["customAssetUrlProvider"] = True
    if m.get("imageLookup"):
        out["marketplaceImageLookup"] = True
    return out


# ---------------------------------------------------------------------------------------
# Checks of the make-up

def check(families, single_project, namespaces, lists):
    members = [m for ns in namespaces for m in ns["members"]]
    by_name = {f'{m["namespace"]}.{m["typeName"]}': m for m in members}
    assert len(members) == 98 and len(by_name) == 98
    assert sorted(Counter(len(ns["members"]) for ns in namespaces).items()) == [(1, 78), (2, 4), (5, 1), (7, 1)]
    assert Counter(m["layout"] for m in members) == {"plain": 75, "launchpad": 15, "named": 7, "event": 1}
    assert Counter(m["preferredAsset"] for m in members) == {"dynamic": 83, "static": 15}

    expected = {AIR: (11, {"plain": 11}, 0), COLLAB: (17, {"plain": 9, "named": 7, "event": 1}, 1),
                C2: (10, {"plain": 10}, 0), C3: (6, {"plain": 6}, 3), C4: (13, {"plain": 13}, 4),
                C5: (11, {"launchpad": 11}, 0), C6: (11, {"plain": 11}, 0),
                C7: (11, {"plain": 8, "launchpad": 3}, 0), CIVARA: (7, {"plain": 6, "launchpad": 1}, 7),
                OTHER: (1, {"plain": 1}, 0)}
    for scope, (count, layouts, statics) in expected.items():
        rows = [m for m in members if m["scope"] == scope]
        assert len(rows) == count, scope
        assert Counter(m["layout"] for m in rows) == layouts, scope
        assert sum(m["preferredAsset"] == "static" for m in rows) == statics, scope

    carriers = [m for m in members if m["layout"] in ("launchpad", "event")]
    assert len(carriers) == 16 and sum(m["launchpadId"] == 0 for m in carriers) == 13
    assert all(0 <= m["launchpadId"] <= 3 for m in carriers)
    assert all(m["launchpadId"] == 0 for m in carriers if m["scope"] == C5)

    ns_name = {ns["identifier"]: ns["name"] for ns in namespaces}
    fixed = [m for m in members if m["layout"] in ("plain", "launchpad")]
    assert sum(m["artistName"] != ns_name[m["namespace"]] for m in fixed) == 1
    assert all("artistName" not in m for m in members if m["layout"] in ("named", "event"))

    for m in members:
        a = m["contractAddress"]
        if a:
            assert len(a) == 42 and a.startswith("0x") and a[2:] != a[2:].lower() and a[2:] != a[2:].upper()
            int(a[2:], 16)
    empty = [m for m in members if not m["contractAddress"]]
    assert len(empty) == 1 and empty[0]["scope"] == C7 and not empty[0]["listed"] and empty[0]["layout"] == "plain"

    unlisted = [m for m in members if not m["listed"]]
    assert Counter((m["scope"], m["layout"]) for m in unlisted) == {(C4, "plain"): 1, (C7, "launchpad"): 1, (C7, "plain"): 1}
    sizes = {AIR: 11, COLLAB: 17, C2: 10, C3: 6, C4: 12, C5: 11, C6: 11, C7: 9, CIVARA: 7, OTHER: 1}
    for scope, size in sizes.items():
        assert len(lists[scope]) == size and all(by_name[n]["scope"] == scope for n in lists[scope])
    listed = [n for scope in SCOPES for n in lists[scope]]
    assert len(listed) == 95 and len(set(listed)) == 95
    assert set(listed) == {n for n, m in by_name.items() if m["listed"]}

    all_order = [CIVARA, C2, C3, C4, C5, C6, C7, COLLAB, AIR]
    all_rows = [by_name[n] for scope in all_order for n in lists[scope]]
    assert len(all_rows) == 94
    keys = [(m["contractAddress"].lower(), m["projectId"]) for m in all_rows]
    assert len(set(keys)) == 94

    multi = [families["ArtBlocksContract"]["address"], families["CivaraContract"]["address"],
             families["VantorContract"]["address"], families["VantorContract"]["staging"],
             families["VantorFlexContract"]["address"], families["VantorFlexContract"]["staging"]]
    multi_l = {a.lower() for a in multi}
    single_l = {a.lower() for a in single_project}
    assert len(multi_l) == 6 and len(single_l) == 7 and not (multi_l & single_l)
    listed_rows = [by_name[n] for n in listed]
    used = {m["contractAddress"].lower() for m in listed_rows}
    assert multi_l - used == {families["VantorFlexContract"]["staging"].lower()}
    for a in single_project:
        owners = [m for m in listed_rows if m["contractAddress"] == a]
        assert len(owners) == 1 and owners[0]["projectId"] == 0
    assert Counter(m["scope"] for m in listed_rows if m["contractAddress"].lower() in single_l) == {C2: 4, COLLAB: 2, C6: 1}
    neither = [m for m in listed_rows if m["contractAddress"].lower() not in multi_l | single_l]
    assert Counter(m["scope"] for m in neither) == {COLLAB: 2, C3: 1, C7: 4, OTHER: 1}
    assert all(sum(1 for x in listed_rows if x["contractAddress"].lower() == m["contractAddress"].lower()) == 1
               for m in neither)
    assert any(m["projectId"] == 0 and m["contractAddress"].lower() in multi_l for m in all_rows)
    assert any(m["projectId"] == 12 and m["contractAddress"].lower() in multi_l for m in all_rows)

    shuffled = [m for m in members if "shuffled" in m]
    assert len(shuffled) == 7 and all(m["scope"] == C6 and m["layout"] == "plain" for m in shuffled)
    assert Counter((s["shuffled"]["firstAssetId"], s["shuffled"]["lastAssetId"]) for s in shuffled) == {(1, 100): 6, (0, 99): 1}
    assert Counter(s["shuffled"]["assetFileExtension"] for s in shuffled) == {"png": 6, "jpg": 1}
    for s in shuffled:
        cid = s["shuffled"]["ipfsCid"]
        assert 0 <= s["shuffled"]["shuffleSeed"] < 1_000_000
        assert len(cid) == 46 and cid.startswith("Qm") and all(c in BASE58 for c in cid)
    custom = [m for m in members if m.get("customProvider")]
    lookup = [m for m in members if m.get("imageLookup")]
    assert len(custom) == 1 and custom[0]["scope"] == C6 and custom[0]["layout"] == "plain"
    assert len(lookup) == 1 and lookup[0]["scope"] == C6 and "shuffled" not in lookup[0] and not lookup[0].get("customProvider")
    event = [m for m in members if m["layout"] == "event"]
    assert event[0]["eventName"] == event[0]["eventName"].lower() and " " not in event[0]["eventName"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    args = parser.parse_args()

    families, single_project, members = make_catalogue()
    namespaces = assign_names(members)
    lists = row_order([m for ns in namespaces for m in ns["members"]])
    check(families, single_project, namespaces, lists)

    document = {
        "families": families,
        "singleProjectContracts": single_project,
        "namespaces": [{"identifier": ns["identifier"], "name": ns["name"],
                        "members": [member_json(m) for m in ns["members"]]} for ns in namespaces],
        "lists": lists,
    }
    text = json.dumps(document, indent=1, ensure_ascii=False) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
