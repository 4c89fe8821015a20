#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

namespace Core {

// The artists of the Northlight gallery collection. Cases 1 to 6 live on
// ArtBlocksFactory::contractAddress(); the last four (number 0) on contracts of their own.
class NorthlightArtist
{
public:
    enum class Case {
        kaitoLindqvist, ottoDuarte, hanaDunmore, tomaszCorvin, hanaHalloran, adaHalloran,
        ninefold, quietMachines, mateoWhitlock, umaCastellan
    };

    explicit NorthlightArtist(Case value) : m_case(value) {}
    // 1 to 10 select the cases in order; any other number gives none.
    static std::optional<NorthlightArtist> fromNumber(qint64 number);

    Case value() const { return m_case; }
    // 1 to 6 for the first six cases, 0 for the others.
    int number() const;
    QString contractAddress() const;
    QString projectName() const;
    QString artistName() const;
    // "Minting <project name>: <artist name>".
    QString mintingMessage() const;
    // The token's media on the development media servers (settings legacyMediaServerBase,
    // legacyMediaServerBase2 and legacyMediaServerBase3).
    QUrl assetUrl(qint64 tokenNumber) const;

    bool operator==(const NorthlightArtist &) const = default;

private:
    Case m_case;
};

// The artists of the Saltmarsh Studies gallery collection, numbered 7 to 12. The first five
// live on ArtBlocksFactory::contractAddress(), the last on a contract of its own.
class SaltmarshArtist
{
public:
    enum class Case { catoDunmore, catoEllery, wrenGrunewald, jonasEskildsen, darioHalloran, noorWhitlock };

    explicit SaltmarshArtist(Case value) : m_case(value) {}
    // 7 to 12 select the cases in order; any other number gives none.
    static std::optional<SaltmarshArtist> fromNumber(qint64 number);

    Case value() const { return m_case; }
    int number() const;
    QString contractAddress() const;
    QString projectName() const;
    QString artistName() const;
    QString mintingMessage() const;

    bool operator==(const SaltmarshArtist &) const = default;

private:
    Case m_case;
};

inline size_t qHash(const NorthlightArtist &artist, size_t seed = 0) { return ::qHash(int(artist.value()), seed); }
inline size_t qHash(const SaltmarshArtist &artist, size_t seed = 0) { return ::qHash(int(artist.value()), seed); }

} // namespace Core
