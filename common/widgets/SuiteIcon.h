#pragma once

// The suite's own picture, drawn here like the banner's: every program sets it once as its
// application's window icon, so its windows, message boxes, dialogs and MDI children carry it
// instead of Qt's.
//
//     QApplication app(argc, argv);
//     qv::useSuiteIcon();

#include <QIcon>

namespace qv {

QIcon suiteIcon();

// Makes suiteIcon() the application's window icon (a QGuiApplication must exist).
void useSuiteIcon();

} // namespace qv
