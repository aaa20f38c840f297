#pragma once
// Stand-in for the older account module's window customisation: named values (colours, images,
// texts, flags) the module's windows read. Thread: main.
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class KM_Customization
{
public:
    static std::shared_ptr<KM_Customization> defaultCustomization() { return std::make_shared<KM_Customization>(); }
    void setValue(const QString& key, const QVariant& value) { m_values.insert(key, value); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    QVariantMap values() const { return m_values; }

private:
    QVariantMap m_values;
};
