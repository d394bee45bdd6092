// A plug-in for caller tests: its window closes with OK or Cancel and answers with a text
// that shows whether its unit variables started empty.

#include "common/rules/ReturnFlag.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

int callsSinceLoad = 0;

class TestWindow : public qv::PluginWindow {
public:
    TestWindow()
    {
        ++callsSinceLoad;
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Opens another plug-in from inside this one, passing on the connection and operator.
        auto *nest = new QPushButton(QStringLiteral("nest"), this);
        nest->setObjectName(QStringLiteral("nest"));
        connect(nest, &QPushButton::clicked, this, [this] {
            const qv::PluginResult inner = qv::callPlugin(
                {QStringLiteral("testinner"), QByteArrayLiteral("ShowTestWindow")},
                {.Port = Var_Port, .IP = Var_IP, .CaoZuoYuanID = Var_CaoZuoYuanID, .GongNeng = QStringLiteral("flag")},
                qv::FlagReset::Quiet);
            Var_FanHui = QStringLiteral("inner:%1").arg(inner.word);
        });
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(nest);
        layout->addWidget(buttons);
    }

protected:
    void prepare() override
    {
        Var_FanHui = QStringLiteral("%1|%2").arg(callsSinceLoad).arg(Var_ShuJuID);
        // Modes that close the window from its own show handler.
        if (Var_GongNeng == QLatin1String("accept at show"))
            accept();
        else if (Var_GongNeng == QLatin1String("reject at show"))
            reject();
        else if (Var_GongNeng == QLatin1String("hide at show"))
            hide();
    }
    void closing(int result) override
    {
        // Mode "flag" answers like a real plug-in: on its own close, only into an existing file.
        if (Var_GongNeng == QLatin1String("flag"))
            qv::ReturnFlag::write(QStringLiteral("CLOSED%1").arg(result));
    }
};

} // namespace

QV_PLUGIN_ENTRY(ShowTestWindow, TestWindow)
