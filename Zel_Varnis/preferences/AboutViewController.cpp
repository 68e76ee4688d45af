#include "Zel_Varnis/preferences/AboutViewController.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/HyperlinkText.h"
#include "platform/Environment.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Localization.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zv {

namespace {

// Who is credited, and where the maker can be found. Names and addresses are ours to choose.
struct Credit {
    const char* roleKey;
    const char* name;
    const char* address;
};
const Credit kCredits[] = {
    {"about.credit.test-pilot", "Ilse Varnholt", "https://mornvale.studio/people/ilse"},
    {"about.credit.english-proofreader", "Tom Ashby", "https://mornvale.studio/people/tom"},
    {"about.credit.traditional-chinese", "Lin Wei-Ting", "https://mornvale.studio/people/weiting"},
    {"about.credit.second-icon", "Maren Solberg", "https://mornvale.studio/people/maren"},
    {"about.credit.sixth-icon", "Jonas Krell", "https://mornvale.studio/people/jonas"},
};
const Credit kFollowUs[] = {
    {nullptr, "Twitter - ", "https://twitter.com/mornvale"},
    {nullptr, "Reddit - ", "https://www.reddit.com/r/zelvarnis"},
    {nullptr, "Weibo - ", "https://weibo.com/mornvale"},
};

TextAttributes linkStyle(const QWidget& widget) {
    QFont font = widget.font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return {font, ColorAssets::color(QStringLiteral("secondaryLabelColor"), Appearance::current())};
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SegmentedControl::SegmentedControl(int segments, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < segments; ++i) {
        auto* button = new QPushButton(this);
        buttons_.push_back(button);
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] { performClick(i); });
    }
}

void SegmentedControl::setLabel(const QString& label, int segment) {
    if (segment >= 0 && segment < segmentCount())
        buttons_[segment]->setText(label);
}

QString SegmentedControl::labelForSegment(int segment) const {
    return segment >= 0 && segment < segmentCount() ? buttons_[segment]->text() : QString();
}

void SegmentedControl::performClick(int segment) {
    selected_ = segment;
    emit action();
}

AboutContentView::AboutContentView(Environment& env, QWidget* parent) : QWidget(parent), env_(env) {
    const auto section = [this] {
        QLabel* label = plainLabel(this);
        QFont bold = label->font();
        bold.setPixelSize(13);
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
        return label;
    };
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(30, 20, 30, 20);
    stack->setSpacing(8);
    versionTextField = plainLabel(this);
    QFont big = versionTextField->font();
    big.setPixelSize(16);
    big.setWeight(QFont::DemiBold);
    versionTextField->setFont(big);
    stack->addWidget(versionTextField);
    copyrightTextField = new QLabel(this);
    stack->addWidget(copyrightTextField);

    usageTextField = section();
    switchCountTextField = plainLabel(this);
    switchCountTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addSpacing(8);
    stack->addWidget(usageTextField);
    stack->addWidget(switchCountTextField);

    teamTextField = section();
    developATextField = new QLabel(this);
    developBTextField = new QLabel(this);
    stack->addSpacing(8);
    stack->addWidget(teamTextField);
    stack->addWidget(developATextField);
    stack->addWidget(developBTextField);

    thanksTextField = section();
    thanksStackView = new QVBoxLayout();
    stack->addSpacing(8);
    stack->addWidget(thanksTextField);
    stack->addLayout(thanksStackView);

    followUsTextField = section();
    followUsStackview = new QVBoxLayout();
    stack->addSpacing(8);
    stack->addWidget(followUsTextField);
    stack->addLayout(followUsStackview);
    stack->addStretch();

    // The rows made here go in first, in field order.
    QLabel** credits[] = {&testPolitTextField, &enlgishProofreaderTextField, &traditionalChineseTranslatorTextField,
                          &secondMenuBarIconDesignTextField, &sixthMenuBarIconDesignTextField};
    int position = 0;
    for (QLabel** field : credits) {
        *field = new QLabel(this);
        thanksStackView->insertWidget(position++, *field);
    }
    QLabel** follow[] = {&twitterTextField, &redditTextField, &weiboTextField};
    position = 0;
    for (QLabel** field : follow) {
        *field = new QLabel(this);
        followUsStackview->insertWidget(position++, *field);
    }

    // Set once: a language change does not touch the version line.
    if (const auto version = env_.bundle->infoString(QStringLiteral("CFBundleShortVersionString")))
        versionTextField->setText(env_.localization->localizedFormat(QStringLiteral("version %@"), {*version}));

    updateLocale();
    // The rows carry the secondary text colour of the appearance they were made in.
    connect(&Appearance::current(), &Appearance::changed, this, &AboutContentView::updateLocale);
    QPointer<AboutContentView> weakSelf(this);
    languageObservation_ = env_.notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const auto&) {
            if (weakSelf)
                weakSelf->updateLocale();
        });
}

void AboutContentView::updateLocale() {
    const Localization& texts = *env_.localization;
    const auto t = [&texts](const char* key) { return texts.localized(QString::fromLatin1(key)); };
    usageTextField->setText(t("usage"));
    teamTextField->setText(t("team"));
    thanksTextField->setText(t("thanks-to"));
    followUsTextField->setText(t("follow-us"));
    const TextAttributes style = linkStyle(*this);
    applyHyperlinkText(t("about.copyright"), QStringLiteral("Mornvale Studio"),
                       QStringLiteral("https://mornvale.studio"), style, copyrightTextField);
    applyHyperlinkText(t("developer-"), QStringLiteral("Ansel Morn"),
                       QStringLiteral("https://mornvale.studio/people/ansel"), style, developATextField);
    applyHyperlinkText(t("designer-"), QStringLiteral("Vera Dahl"),
                       QStringLiteral("https://mornvale.studio/people/vera"), style, developBTextField);
    QLabel* creditRows[] = {testPolitTextField, enlgishProofreaderTextField, traditionalChineseTranslatorTextField,
                            secondMenuBarIconDesignTextField, sixthMenuBarIconDesignTextField};
    for (int i = 0; i < 5; ++i)
        applyHyperlinkText(t(kCredits[i].roleKey), QString::fromUtf8(kCredits[i].name),
                           QString::fromLatin1(kCredits[i].address), style, creditRows[i]);
    const qint64 count = integerValue(*env_.standardDefaults, DefaultsKey::switchCount);
    switchCountTextField->setText(texts.localizedPlural(QStringLiteral("switched-times"), count));
    QLabel* followRows[] = {twitterTextField, redditTextField, weiboTextField};
    for (int i = 0; i < 3; ++i)
        applyHyperlinkText(QString::fromUtf8(kFollowUs[i].name), QStringLiteral("@mornvale"),
                           QString::fromLatin1(kFollowUs[i].address), style, followRows[i]);
}

void AboutContainerView::wheelEvent(QWheelEvent* event) {
    // Only events on the container's own area arrive here: the scroll area takes its own.
    if (scrollView) {
        QWheelEvent forwarded(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                              event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(scrollView->viewport(), &forwarded);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

AboutBottomView::AboutBottomView(QWidget* parent) : QWidget(parent) {
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void AboutBottomView::paintEvent(QPaintEvent*) {
    const QColor color = ColorAssets::color(QStringLiteral("PreferencesBottomViewColor"), Appearance::current());
    if (!color.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), color);
}

AboutViewController::AboutViewController(Environment& env, Workspace& workspace, QWidget* parent)
    : QWidget(parent), env_(env), workspace_(workspace) {
    // The preferences window takes the pane's size as its content size.
    resize(540, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    containerView = new AboutContainerView(this);
    auto* containerLayout = new QVBoxLayout(containerView);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    scrollView = new QScrollArea(containerView);
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);
    containerView->scrollView = scrollView;
    containerLayout->addWidget(scrollView);
    column->addWidget(containerView, 1);

    auto* bottom = new AboutBottomView(this);
    bottom->setFixedHeight(48);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(16, 8, 16, 8);
    privacyPolicyControl = new SegmentedControl(2, bottom);
    openWebsiteControl = new SegmentedControl(1, bottom);
    bar->addWidget(privacyPolicyControl);
    bar->addStretch();
    bar->addWidget(openWebsiteControl);
    column->addWidget(bottom);
    connect(privacyPolicyControl, &SegmentedControl::action, this, &AboutViewController::onPrivacyOrTermsOfUse);
    connect(openWebsiteControl, &SegmentedControl::action, this, &AboutViewController::onOpenWebsite);

    updateLocale();
    QPointer<AboutViewController> weakSelf(this);
    languageObservation_ = env_.notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const auto&) {
            if (weakSelf)
                weakSelf->updateLocale();
        });

    aboutContentView = new AboutContentView(env_);
    scrollView->setWidget(aboutContentView);
    scrollView->verticalScrollBar()->setValue(0);
}

void AboutViewController::updateLocale() {
    const Localization& texts = *env_.localization;
    privacyPolicyControl->setLabel(texts.localized(QStringLiteral("privacy-policy")), 0);
    privacyPolicyControl->setLabel(texts.localized(QStringLiteral("terms-of-use")), 1);
    openWebsiteControl->setLabel(texts.localized(QStringLiteral("open-zelvarnis-website")), 0);
}

void AboutViewController::onPrivacyOrTermsOfUse() {
    open(privacyPolicyControl->selectedSegment() == 0 ? kPrivacyPolicyAddress : kTermsOfUseAddress);
}

void AboutViewController::onOpenWebsite() {
    open(kWebsiteAddress);
}

void AboutViewController::open(const char* address) {
    if (!workspace_.openURL(QUrl(QString::fromLatin1(address))))
        logError(QStringLiteral("No browser opened %1").arg(QString::fromLatin1(address)));
}

} // namespace zv
