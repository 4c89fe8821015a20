#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

namespace Core {

enum class AttributeType { string, binary, uri, double_, boolean, date, integer64 };

struct AttributeDescription
{
    QString name;
    AttributeType type = AttributeType::string;

    // Numbers and Booleans always hold a value (0 or false until set); the others may be absent.
    bool isScalar() const;
    // The value an attribute reads before anything was set: 0, false or an absent value.
    QVariant defaultValue() const;
    // The value converted to the attribute's kind; none when it cannot be. An invalid
    // QVariant stands for "absent" (scalars turn it into their default).
    std::optional<QVariant> coerce(const QVariant &value) const;
};

struct RelationshipDescription
{
    QString name;
    QString destination;   // entity name
    QString inverse;       // the relationship of the destination that points back
    bool toMany = false;
    bool ordered = false;
    // One side of each pair keeps the stored links; see ManagedObjectModel.
    bool ownsStorage = false;
    // The table of the pair's links: "Z_<owner entity>_<owner relationship>".
    QString linkTable;
};

class EntityDescription
{
public:
    QString name;
    QString className;
    QList<AttributeDescription> attributes;
    QList<RelationshipDescription> relationships;

    const AttributeDescription *attribute(const QString &name) const;
    const RelationshipDescription *relationship(const QString &name) const;
};

// The description of the stored entities, read from a model file of our own (JSON):
//   {"name": "...", "entities": [{"name": "E", "className": "E",
//     "attributes": [{"name": "a", "type": "string|binary|uri|double|boolean|date|integer64"}],
//     "relationships": [{"name": "r", "destination": "F", "inverse": "s",
//                        "toMany": true, "ordered": true}]}]}
// Every name is a plain identifier (letters, digits, "_"; not beginning with "Z_"); every
// relationship has an inverse that points back to it. The entity names are the allow-list
// of everything that reaches the database.
class ManagedObjectModel
{
public:
    // None when the file cannot be read or does not describe a valid model.
    static std::shared_ptr<const ManagedObjectModel> fromFile(const QString &path, QString *error = nullptr);
    static std::shared_ptr<const ManagedObjectModel> fromJson(const QByteArray &json, QString *error = nullptr);

    const QString &name() const { return m_name; }
    const QList<std::shared_ptr<const EntityDescription>> &entities() const { return m_entities; }
    std::shared_ptr<const EntityDescription> entity(const QString &name) const;
    // A digest of the model's structure, kept in each store it opens.
    const QString &versionHash() const { return m_versionHash; }

private:
    QString m_name;
    QList<std::shared_ptr<const EntityDescription>> m_entities;
    QHash<QString, std::shared_ptr<const EntityDescription>> m_byName;
    QString m_versionHash;
};

bool isPlainIdentifier(const QString &name);

} // namespace Core
