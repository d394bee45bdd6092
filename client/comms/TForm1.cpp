/*
 * Builds the telephone-box window: a gradient title panel with device buttons, a compact strip
 * view, number and channel boxes, and three tabs for the keypad, the call notes and the log, all
 * with pictures painted in code. Control runs out from the widgets through calls on m_box, and
 * back through the box's changed signal into refresh. refresh copies the box's texts into the
 * controls, but touches an editable control only when its content differs, and does so under
 * signal blockers so the copy does not flow back into the box. showStripView and showFullView swap
 * which of the two stacked parts is visible, refit the height and move the window to the screen
 * corner. Showing the window opens the device; closing it closes the device, and each step emits
 * monitoringChanged.
 */
#include "client/comms/TForm1.h"

#include "common/widgets/CornerPlacement.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/WindowDrag.h"
#include "telbox/qnviccub.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>

namespace qv {

namespace {

// Gradient stops shared by both Backdrop instances, the panel and the strip, so the two views look
// alike.
const QColor PanelTop(34, 86, 150);
const QColor PanelBottom(18, 52, 102);

// A handset: two ear/mouth pieces joined by a bow.
void drawHandset(QPainter &p, const QRectF &r, const QColor &colour, qreal angle)
{
    // save/restore undoes the translate and rotate for the caller; the shape is drawn about the
    // rect centre in units of s, half the shorter side. For a 44-pixel picture the handset rect is
    // 24 by about 23.3, so s is about 11.7.
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    const qreal s = qMin(r.width(), r.height()) / 2;
    QPainterPath path;
    path.moveTo(-s * 0.85, -s * 0.25);
    path.cubicTo(-s * 0.6, -s * 0.95, s * 0.6, -s * 0.95, s * 0.85, -s * 0.25);
    QPen pen(colour, s * 0.28, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The two pieces span x from -s to -0.45s and from 0.45s to s, so each covers one end of the
    // bow, which starts and ends at ±0.85s.
    p.drawRoundedRect(QRectF(-s * 1.0, -s * 0.35, s * 0.55, s * 0.6), s * 0.15, s * 0.15);
    p.drawRoundedRect(QRectF(s * 0.45, -s * 0.35, s * 0.55, s * 0.6), s * 0.15, s * 0.15);
    p.restore();
}

// Key face: a rounded, light gradient tile with the key text in bold at half the pixmap height;
// the 74x40 keypad keys get 20-pixel text.
QPixmap keyPixmap(const QString &key, QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(250, 252, 255));
    g.setColorAt(1, QColor(200, 214, 232));
    p.setPen(QPen(QColor(120, 140, 170), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 8, 8);
    QFont f = p.font();
    f.setPixelSize(size.height() / 2);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(30, 50, 90));
    p.drawText(pm.rect(), Qt::AlignCenter, key);
    return pm;
}

// Selects which drawing picture() paints into its pixmap.
enum class Picture { Dial, Record, HangUp, Reopen, CloseDevice, CloseMonitor, Minimise };

QPixmap picture(Picture what, QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel inset keeps the 1-pixel outline and its antialiasing inside the pixmap.
    const QRectF r(2, 2, size.width() - 4, size.height() - 4);
    // Lit sphere: the radial centre sits a fifth of the size up and left of the middle. Only Dial,
    // Record and HangUp use it; the other pictures are white strokes on transparency and need the
    // dark panel behind them.
    const auto disc = [&](const QColor &c) {
        QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
        g.setColorAt(0, c.lighter(150));
        g.setColorAt(1, c);
        p.setPen(QPen(c.darker(140), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    };
    switch (what) {
    case Picture::Dial:
        disc(QColor(40, 150, 70));
        drawHandset(p, r.adjusted(r.width() / 5, r.height() / 4, -r.width() / 5, -r.height() / 6), Qt::white, 0);
        break;
    case Picture::Record:
        disc(QColor(235, 235, 240));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(r.center(), r.width() / 4, r.height() / 4);
        break;
    case Picture::HangUp:
        disc(QColor(200, 40, 40));
        // The same handset as Dial, turned 150 degrees.
        drawHandset(p, r.adjusted(r.width() / 5, r.height() / 4, -r.width() / 5, -r.height() / 6), Qt::white, 150);
        break;
    case Picture::Reopen: {
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF c = r.adjusted(4, 4, -4, -4);
        // Qt arc angles are in sixteenths of a degree: starting at 40° and sweeping 280° leaves an
        // 80° gap at the upper right. The tip below uses cos 40° ≈ 0.77 and sin 40° ≈ 0.64, with y
        // negated for screen coordinates, so the arrowhead sits on the arc's start.
        p.drawArc(c, 40 * 16, 280 * 16);
        const QPointF tip(c.center().x() + c.width() / 2 * 0.77, c.center().y() - c.height() / 2 * 0.64);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF{tip + QPointF(-5, -3), tip + QPointF(3, -4), tip + QPointF(1, 4)});
        break;
    }
    case Picture::CloseDevice: {
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF c = r.adjusted(4, 5, -4, -3);
        // Sweeping 300° from 120° leaves a 60° gap centred on the top; the line below runs through
        // that gap from near the top edge down to the centre.
        p.drawArc(c, 120 * 16, 300 * 16);
        p.drawLine(QPointF(c.center().x(), r.top() + 2), QPointF(c.center().x(), c.center().y()));
        break;
    }
    case Picture::CloseMonitor:
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(r.topLeft() + QPointF(5, 5), r.bottomRight() - QPointF(5, 5));
        p.drawLine(r.topRight() + QPointF(-5, 5), r.bottomLeft() + QPointF(5, -5));
        break;
    case Picture::Minimise:
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + 5, r.bottom() - 5), QPointF(r.right() - 5, r.bottom() - 5));
        break;
    }
    return pm;
}

// The hint becomes tooltip, status tip and object name. The lookups panelButton, keypadButton and
// image match on the tooltip, and eventFilter matches the minimise button by its object name.
// NoFocus means clicking never takes keyboard focus from where it was.
QToolButton *imageButton(const QPixmap &pm, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setObjectName(hint);
    return b;
}

// The panel background and the strip image: gradient, title, drag and double-click.
class Backdrop : public QWidget {
public:
    // window is the widget being dragged, passed apart from the layout parent; doubleClicked is
    // what a left double-click runs.
    Backdrop(QWidget *window, std::function<void()> doubleClicked, QString title, QWidget *parent)
        : QWidget(parent), m_doubleClicked(std::move(doubleClicked)), m_title(std::move(title))
    {
        dragWindowBy(this, window);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, PanelTop);
        g.setColorAt(1, PanelBottom);
        p.fillRect(rect(), g);
        // A soft ring of waves behind the title: a line being watched.
        p.setPen(QPen(QColor(255, 255, 255, 40), 2));
        // Three half-circles near the top right, each 12 pixels further in and 24 pixels smaller.
        // Starting at 90° with a 180° sweep draws the left half, and the rects run past the right
        // and top edges, so parts are clipped.
        for (int i = 0; i < 3; ++i)
            p.drawArc(QRectF(width() - 90 + i * 12, -30 + i * 12, 120 - i * 24, 120 - i * 24), 90 * 16, 180 * 16);
        // The strip is built with an empty title, so only the panel paints the caption.
        if (!m_title.isEmpty()) {
            QFont f = font();
            f.setPixelSize(17);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRect(12, 8, width() - 24, 26), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // Only the left button counts, and an empty function is skipped.
        if (e->button() == Qt::LeftButton && m_doubleClicked)
            m_doubleClicked();
    }

private:
    std::function<void()> m_doubleClicked;
    QString m_title;
};

// Large red number style used for the caller number in both views; makeStrip recolours its copy
// for the dark strip.
QLabel *numberLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(24);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #d01818;"));
    return l;
}

// The line a tab acts on, shown above its work.
QLabel *lineLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setStyleSheet(QStringLiteral("color: #1c3d6e; font-weight: bold;"));
    return l;
}

} // namespace

// Frameless top-level window of fixed width. Its height comes only from the two view functions,
// which stack the strip above m_full in one layout and show one at a time.
TForm1::TForm1(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(Caption);
    setObjectName(QStringLiteral("Form1"));
    setFixedWidth(WindowWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stripImage = makeStrip());
    m_full = new QWidget(this);
    auto *full = new QVBoxLayout(m_full);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(0);
    full->addWidget(m_panel = makePanel());

    auto *body = new QWidget(m_full);
    auto *b = new QVBoxLayout(body);
    b->setContentsMargins(8, 6, 8, 8);
    b->setSpacing(5);
    // Initial text only; refresh replaces it with the box's Label7.
    m_label7 = new QLabel(QStringLiteral("监视情况"), body);
    m_label7->setWordWrap(true);
    m_label7->setStyleSheet(QStringLiteral("color: #1c3d6e;"));
    m_label5 = numberLabel(body);
    m_label6 = new QLabel(body);
    m_label6->setStyleSheet(QStringLiteral("color: #444;"));
    b->addWidget(m_label7);
    b->addWidget(m_label5);
    b->addWidget(m_label6);

    auto *numberRow = new QHBoxLayout;
    m_number = new QComboBox(body);
    m_number->setEditable(true);
    m_number->setToolTip(QStringLiteral("请输入您要报出的号码"));
    m_number->lineEdit()->setPlaceholderText(QStringLiteral("请输入您要报出的号码"));
    auto *query = new QToolButton(body);
    query->setText(QStringLiteral("查询"));
    query->setToolTip(QStringLiteral("查询"));
    numberRow->addWidget(m_number, 1);
    numberRow->addWidget(query);
    b->addLayout(numberRow);

    auto *channelRow = new QHBoxLayout;
    channelRow->addWidget(new QLabel(QStringLiteral("通道:"), body));
    m_channels = new QComboBox(body);
    channelRow->addWidget(m_channels, 1);
    b->addLayout(channelRow);

    m_tabs = new QTabWidget(body);
    m_tabs->addTab(makeKeypadTab(), QStringLiteral("电脑拨号"));
    m_tabs->addTab(makeNotesTab(), QStringLiteral("事务记要"));
    m_log = new QListWidget(body);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no eliding, long log lines keep their full text and the horizontal bar scrolls to it.
    m_log->setTextElideMode(Qt::ElideNone); // long lines scroll sideways
    m_tabs->addTab(m_log, QStringLiteral("电话日记"));
    b->addWidget(m_tabs, 1);

    // Never shown, but refresh keeps it filled from the box's Edit1.
    m_edit1 = new QLineEdit(body);
    m_edit1->setToolTip(QStringLiteral("电话监视状态"));
    m_edit1->setVisible(false);
    b->addWidget(m_edit1);
    full->addWidget(body, 1);
    layout->addWidget(m_full, 1);

    // Each edit goes to the box. refresh writes the box's number back under a blocker, so that
    // write is not taken as typing.
    connect(m_number, &QComboBox::editTextChanged, this, [this](const QString &t) { m_box.numberTyped(t); });
    // activated fires only on a user's choice, not on refresh's setCurrentIndex, so refresh never
    // reselects a channel in the box.
    connect(m_channels, &QComboBox::activated, this, [this](int i) { m_box.selectChannel(i); });
    connect(&m_box, &TelephoneBoxController::changed, this, &TForm1::refresh);
    // Forwarded signal to signal; listeners connect to this window rather than to the box.
    connect(&m_box, &TelephoneBoxController::callerNumber, this, &TForm1::callerNumber);

    // Enter moves the focus on, as Tab does.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    setTelephoneDialer(&m_box);
    // The view calls moveToCorner, which returns at once here because the window is not shown yet;
    // the lines below size it and centre it on the primary screen instead.
    showFullView();
    resize(WindowWidth, FullHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Fills every control from the box once before the first changed signal.
    refresh();
}

TForm1::~TForm1()
{
    // The box closes after this window's parts are gone: it must not refresh them.
    disconnect(&m_box, nullptr, this, nullptr);
}

QWidget *TForm1::makePanel()
{
    // A double-click on the panel switches to the strip; the panel carries the caption.
    auto *panel = new Backdrop(this, [this] { showStripView(); }, Caption, this);
    panel->setFixedHeight(76);
    auto *row = new QHBoxLayout(panel);
    // The 38-pixel top margin keeps the buttons below the title, which paints in y 8 to 34.
    row->setContentsMargins(10, 38, 8, 6);
    row->setSpacing(4);
    auto *minimise = imageButton(picture(Picture::Minimise, {26, 26}), QStringLiteral("双击最小化窗口"), panel);
    minimise->setAutoRaise(true);
    // This button has no clicked connection: eventFilter catches its double-click by object name.
    minimise->installEventFilter(this);
    row->addWidget(minimise);
    row->addStretch(1);
    // Each entry is a picture, its hint, which is also the panelButton lookup key, and the member
    // slot its click calls.
    const struct {
        Picture picture;
        QString hint;
        void (TForm1::*slot)();
    } buttons[] = {
        {Picture::Reopen, QStringLiteral("从新开启设备"), &TForm1::askReopenDevice},
        {Picture::CloseDevice, QStringLiteral("关闭设备"), &TForm1::askCloseDevice},
        {Picture::CloseMonitor, QStringLiteral("关闭监视"), &TForm1::askCloseMonitor},
    };
    for (const auto &entry : buttons) {
        auto *button = imageButton(picture(entry.picture, {26, 26}), entry.hint, panel);
        connect(button, &QToolButton::clicked, this, entry.slot);
        row->addWidget(button);
        m_panelButtons << button;
    }
    return panel;
}

QWidget *TForm1::makeStrip()
{
    // The strip's double-click restores the full view; it has no title, and labels 8 to 10 carry
    // its text.
    auto *strip = new Backdrop(this, [this] { showFullView(); }, QString(), this);
    strip->setToolTip(QStringLiteral("双击最大化"));
    auto *grid = new QVBoxLayout(strip);
    grid->setContentsMargins(12, 6, 12, 6);
    grid->setSpacing(2);
    m_label8 = new QLabel(strip);
    m_label8->setStyleSheet(QStringLiteral("color: white;"));
    m_label9 = numberLabel(strip);
    m_label9->setStyleSheet(QStringLiteral("color: #ff5a5a;"));
    m_label10 = new QLabel(strip);
    m_label10->setStyleSheet(QStringLiteral("color: #dde6f5;"));
    for (QLabel *l : {m_label8, m_label9, m_label10}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents); // the strip drags under its labels
        grid->addWidget(l);
    }
    return strip;
}

QWidget *TForm1::makeKeypadTab()
{
    auto *tab = new QWidget(this);
    auto *v = new QVBoxLayout(tab);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    // Keys are in phone order: row i / 3, column i % 3. "0" at index 10 lands at row 3, column 1,
    // under "8".
    const QStringList keys{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                           QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                           QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")};
    for (int i = 0; i < keys.size(); ++i) {
        auto *key = imageButton(keyPixmap(keys[i], {74, 40}), keys[i], tab);
        // Replaces the object name imageButton set; keypadButton still finds the key, since it
        // matches the tooltip, which stays the bare key.
        key->setObjectName(QStringLiteral("key") + keys[i]);
        // The key text is captured by value, so each button sends its own key.
        connect(key, &QToolButton::clicked, this, [this, k = keys[i]] { m_box.keypadKey(k); });
        grid->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
        m_keys << key;
    }
    v->addLayout(grid);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // Unlike the panel table, these actions are lambdas on m_box, hence std::function instead of a
    // member pointer.
    const struct {
        Picture picture;
        QString hint;
        std::function<void()> action;
    } images[] = {
        {Picture::Dial, QStringLiteral("拨号"), [this] { m_box.dialImageClicked(); }},
        {Picture::Record, QStringLiteral("录音"), [this] { m_box.recordImageClicked(); }},
        {Picture::HangUp, QStringLiteral("挂机"), [this] { m_box.hookFlash(); }},
    };
    for (const auto &entry : images) {
        auto *image = imageButton(picture(entry.picture, {44, 44}), entry.hint, tab);
        connect(image, &QToolButton::clicked, this, entry.action);
        row->addWidget(image);
        m_images << image;
    }
    row->addStretch(1);
    v->addLayout(row);
    // Shows which line the record image acts on; refresh sets its text.
    m_recordLine = lineLabel(tab);
    v->addWidget(m_recordLine);
    v->addStretch(1);
    return tab;
}

QWidget *TForm1::makeNotesTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QGridLayout(tab);
    form->setVerticalSpacing(5);
    // Row counter: each label and field pair takes the next row through r++.
    int r = 0;
    m_notesLine = lineLabel(tab);
    form->addWidget(m_notesLine, r++, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("业务事项:"), tab), r, 0);
    m_business = new QComboBox(tab);
    m_business->setEditable(true);
    m_business->setToolTip(QStringLiteral("请输入事务内容"));
    form->addWidget(m_business, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("摘要:"), tab), r, 0, Qt::AlignTop);
    m_summary = new QPlainTextEdit(tab);
    form->addWidget(m_summary, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("重要等级:"), tab), r, 0);
    m_importance = new QComboBox(tab);
    m_importance->addItems({QStringLiteral("普通事务"), QStringLiteral("重要事务"), QStringLiteral("紧急事务"),
                            QStringLiteral("私人事务")});
    form->addWidget(m_importance, r++, 1);
    auto *radios = new QHBoxLayout;
    // Both radios share the tab as parent, so they are mutually exclusive and only m_done's toggle
    // needs wiring. Waiting is the default.
    m_done = new QRadioButton(CallRecord::ProcessedName, tab);
    m_waiting = new QRadioButton(CallRecord::WaitingName, tab);
    m_waiting->setChecked(true);
    radios->addWidget(m_done);
    radios->addWidget(m_waiting);
    form->addWidget(new QLabel(QStringLiteral("处理情况:"), tab), r, 0);
    form->addLayout(radios, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("提醒日期:"), tab), r, 0);
    // Starts at the moment the tab is built; showNotes replaces date and time only with valid
    // values from the notes.
    m_date = new QDateEdit(Clock::today(), tab);
    m_date->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    m_date->setCalendarPopup(true);
    form->addWidget(m_date, r++, 1);
    form->addWidget(new QLabel(QStringLiteral("提醒时间:"), tab), r, 0);
    m_time = new QTimeEdit(Clock::now().time(), tab);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addWidget(m_time, r++, 1);
    m_remind = new QCheckBox(QStringLiteral("是否提醒"), tab);
    form->addWidget(m_remind, r++, 1);

    // What is typed belongs to the selected channel's call.
    connect(m_business, &QComboBox::editTextChanged, this, [this](const QString &t) { m_box.notes().business = t; });
    connect(m_summary, &QPlainTextEdit::textChanged, this, [this] { m_box.notes().summary = m_summary->toPlainText(); });
    connect(m_importance, &QComboBox::currentTextChanged, this, [this](const QString &t) { m_box.notes().importance = t; });
    // One signal covers both radios: turning m_waiting on turns m_done off.
    connect(m_done, &QRadioButton::toggled, this, [this](bool on) { m_box.notes().processed = on; });
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate d) { m_box.notes().date = d; });
    connect(m_time, &QTimeEdit::timeChanged, this, [this](QTime t) { m_box.notes().time = t; });
    connect(m_remind, &QCheckBox::toggled, this, [this](bool on) { m_box.notes().remind = on; });
    return tab;
}

QToolButton *TForm1::panelButton(const QString &hint) const
{
    // Linear scan over the three panel buttons; nullptr when no tooltip matches.
    for (QToolButton *b : m_panelButtons)
        if (b->toolTip() == hint)
            return b;
    return nullptr;
}

QToolButton *TForm1::keypadButton(const QString &key) const
{
    // Matches the bare key text, such as "5" or "#"; nullptr when absent.
    for (QToolButton *b : m_keys)
        if (b->toolTip() == key)
            return b;
    return nullptr;
}

QToolButton *TForm1::image(const QString &hint) const
{
    // Same tooltip match over the three round images.
    for (QToolButton *b : m_images)
        if (b->toolTip() == hint)
            return b;
    return nullptr;
}

void TForm1::refresh()
{
    const TelephoneBoxController &c = m_box;
    m_label5->setText(c.Label5);
    // Both views show the same number, from the box's Label5.
    m_label9->setText(c.Label5);
    m_label6->setText(c.Label6);
    m_label10->setText(c.Label10);
    m_label7->setText(c.Label7);
    m_label8->setText(c.Label8);
    m_edit1->setText(c.Edit1);
    // Set only when different, and blocked, so text being typed is not reset and numberTyped is
    // not re-sent.
    if (m_number->currentText() != c.ComboBox1) {
        const QSignalBlocker block(m_number);
        m_number->setEditText(c.ComboBox1);
    }
    // The list is rebuilt only when its item texts differ from the box's list; clearing it on
    // every refresh would drop the selection.
    QStringList shown;
    for (int i = 0; i < m_channels->count(); ++i)
        shown << m_channels->itemText(i);
    if (shown != c.channellist()) {
        const QSignalBlocker block(m_channels);
        m_channels->clear();
        m_channels->addItems(c.channellist());
    }
    // The selection is found by text: channel 0 looks for "通道1". A missing name gives -1, and
    // setCurrentIndex(-1) leaves the combo with no selection.
    const int selected = c.channellist().indexOf(QStringLiteral("通道") + QString::number(c.selectedChannel() + 1));
    if (m_channels->currentIndex() != selected) {
        const QSignalBlocker block(m_channels);
        m_channels->setCurrentIndex(selected);
    }
    const QString line = c.selectedLineText();
    m_notesLine->setText(QStringLiteral("记要：") + line);
    m_recordLine->setText(QStringLiteral("录音：") + line);
    showNotes();
    // Only the lines logged since the last refresh are added.
    const quint64 fresh = qMin<quint64>(c.logCount - m_logShown, quint64(c.lbmsg.size()));
    if (fresh > 0) {
        m_log->addItems(c.lbmsg.mid(c.lbmsg.size() - qsizetype(fresh)));
        // Drops the oldest rows down to MaxLogLines; takeItem hands the item over, so it is
        // deleted here.
        while (m_log->count() > TelephoneBoxController::MaxLogLines)
            delete m_log->takeItem(0);
        // Keeps the newest line selected and in view.
        m_log->setCurrentRow(m_log->count() - 1);
        m_logShown = c.logCount;
    }
}

void TForm1::showNotes()
{
    // The notes tab shows the selected channel's notes; only what differs is set, so typing
    // keeps its cursor.
    const CallNotes &n = m_box.notes();
    // Blocks every notes control so these sets do not run the makeNotesTab lambdas and write back
    // into the notes.
    const QSignalBlocker b1(m_business), b2(m_summary), b3(m_importance), b4(m_done), b5(m_waiting), b6(m_date),
        b7(m_time), b8(m_remind);
    if (m_business->currentText() != n.business)
        m_business->setEditText(n.business);
    if (m_summary->toPlainText() != n.summary)
        m_summary->setPlainText(n.summary);
    if (m_importance->currentText() != n.importance)
        m_importance->setCurrentText(n.importance);
    // Both radios are set explicitly, so their state matches processed either way.
    if (m_done->isChecked() != n.processed) {
        m_done->setChecked(n.processed);
        m_waiting->setChecked(!n.processed);
    }
    // An invalid date or time in the notes leaves the control's current value in place.
    if (n.date.isValid() && m_date->date() != n.date)
        m_date->setDate(n.date);
    if (n.time.isValid() && m_time->time() != n.time)
        m_time->setTime(n.time);
    if (m_remind->isChecked() != n.remind)
        m_remind->setChecked(n.remind);
}

void TForm1::showStripView()
{
    // stripView() reports this flag.
    m_strip = true;
    m_full->hide();
    m_stripImage->show();
    // Fixed height of 98 against the full 619, set before moving, so the corner is worked out from
    // the new size.
    setFixedHeight(StripHeight);
    moveToCorner();
}

void TForm1::showFullView()
{
    m_strip = false;
    m_stripImage->hide();
    m_full->show();
    setFixedHeight(FullHeight);
    moveToCorner();
}

void TForm1::moveToCorner()
{
    // Returns while hidden or off any screen; the constructor relies on this.
    if (!isVisible())
        return;
    // Just above the task bar: the available area leaves it out.
    QScreen *s = screen();
    if (!s)
        return;
    QRect area = s->availableGeometry();
    const QSize frame = frameGeometry().size();
    // m_cornerFloor is a QPointer, so it reads null once the floor widget is deleted.
    if (m_cornerFloor && m_cornerFloor->isVisible()) {
        const QRect floor(m_cornerFloor->mapToGlobal(QPoint(0, 0)), m_cornerFloor->size());
        // The strip of the available area that a right-aligned window of this width would cover.
        // If the floor overlaps it below the top, the area ends just above the floor: a floor top
        // of 1000 sets the bottom to 999.
        const QRect column(area.right() + 1 - frame.width(), area.top(), frame.width(), area.height());
        if (floor.intersects(column) && floor.top() > area.top())
            area.setBottom(floor.top() - 1);
    }
    // cornerPosition is given the reduced area and the frame size.
    move(cornerPosition(area, frame));
}

void TForm1::askReopenDevice()
{
    // Reopens the device only on a yes answer.
    if (Prompter::askYesNo(QStringLiteral("是否从新开启硬件设备"), TelephoneBoxController::Hello, Prompter::Question, this))
        m_box.opendev();
}

void TForm1::askCloseDevice()
{
    // Closes the device only on a yes answer, leaving the window open.
    if (Prompter::askYesNo(QStringLiteral("是否关闭硬件设备"), TelephoneBoxController::Hello, Prompter::Question, this))
        m_box.closedev();
}

void TForm1::askCloseMonitor()
{
    if (Prompter::askYesNo(QStringLiteral("是否关闭来电监视"), TelephoneBoxController::Hello, Prompter::Question, this)) {
        // close() runs closeEvent, which closes the device and reports monitoring off.
        close();
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as a restore from minimised, are skipped; only a show
    // from the program reopens the device and resets the view.
    if (event->spontaneous())
        return;
    m_box.opendev();
    m_box.Label5.clear();
    m_box.Label6.clear();
    // Now that the window is visible, this also moves it to the corner.
    showFullView();
    refresh();
    emit monitoringChanged(true);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Hidden, never destroyed: the log and the notes stay for the next show.
    m_box.closedev();
    // The device is closed before the close is accepted; the signal follows.
    event->accept();
    emit monitoringChanged(false);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The minimise image is matched by its object name, its hint; the double-click is consumed.
    if (event->type() == QEvent::MouseButtonDblClick && watched->objectName() == QStringLiteral("双击最小化窗口")) {
        showStripView();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return and Enter on any filtered widget move focus on and are swallowed. The editable
        // combos never see Return, so they do not add typed text as items, and the summary box
        // gets no newline from Enter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
