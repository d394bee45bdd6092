#pragma once

// The main window's four options, section XTPeiZhi of QVRJ_xtpz.ini. Only the exact text
// "True" is on; an option is written back only when the file exists (it is never created).

#include <QString>

#include <array>
#include <optional>

namespace qv::XTPeiZhi {

enum Option { XTTiShi, SWTiXing, LDJianShi, LDDanPing };
constexpr int OptionCount = 4;
using Values = std::array<bool, OptionCount>;

QString key(Option option);
bool isOn(const QString &text);
QString text(bool on);

// The stored options; nullopt when QVRJ_xtpz.ini is missing.
std::optional<Values> read();
// False when the file is missing or cannot be written.
bool write(Option option, bool on);

// The boxes' states before anything is read.
constexpr Values Initial{true, false, true, false};

} // namespace qv::XTPeiZhi
