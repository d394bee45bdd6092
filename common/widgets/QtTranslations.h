#pragma once
// Qt's own dialogs (message-box buttons, print and file dialogs) speak Chinese: every program
// of the suite calls this once after creating its application object.
class QCoreApplication;

namespace qv {
// Makes Chinese (China) the default locale and loads qtbase_zh_CN from Qt's translations
// folder; false when the translation is not installed.
bool loadQtTranslations(QCoreApplication &app);
} // namespace qv
