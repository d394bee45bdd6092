/*
 * Maps each Option to its key in section XTPeiZhi and converts between bool and stored text.
 * read() fills every option in one pass, and write() stores a single one.
 */
#include "client/shell/XTPeiZhi.h"

#include "common/data/IniFile.h"
#include "common/rules/ReturnFlag.h"

namespace qv::XTPeiZhi {

namespace {
const QString Section = QStringLiteral("XTPeiZhi");
}

QString key(Option option)
{
    switch (option) {
    case XTTiShi: return QStringLiteral("XTTiShi");
    case SWTiXing: return QStringLiteral("SWTiXing");
    case LDJianShi: return QStringLiteral("LDJianShi");
    case LDDanPing: return QStringLiteral("LDDanPing");
    }
    return QString();
}

bool isOn(const QString &text) { return text == QLatin1String("True"); }

QString text(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

std::optional<Values> read()
{
    const IniFile ini(ReturnFlag::settingsPath());
    if (!ini.exists())
        return std::nullopt;
    Values values{};
    // Option(i) turns the array index into the enum, so Values keeps the enum's order: position 0
    // is XTTiShi and position 3 is LDDanPing.
    for (int i = 0; i < OptionCount; ++i)
        values[i] = isOn(ini.readString(Section, key(Option(i))));
    return values;
}

bool write(Option option, bool on)
{
    IniFile ini(ReturnFlag::settingsPath());
    return ini.exists() && ini.writeString(Section, key(option), text(on));
}

} // namespace qv::XTPeiZhi
