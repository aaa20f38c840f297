/*
 * Builds one large video card and three small cards when view() is first called: the child views
 * come first, then texts, pictures and handlers. Pointer handlers on a card and on its button
 * switch between a hover look and a rest look. A click ends in entryAction, which stores the
 * chosen file kind, runs the block set by the page's user, posts a notification and records the
 * click. layoutCards computes all frames from the page's current size and the wrapped height of
 * the texts, so it runs after the texts are set and again on each resize.
 */
#include "RepairEntryViewController.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

#include <NotificationCenter.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/View/QeImageView.h"
#include "GradientBorderView.h"
#include "MainButton.h"
#include "Manager/GA/GABuriedManager.h"
#include "ThemeTextField.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"

namespace {

// These values leave the page through setCurrentFunction and the entry block, so they must agree
// with what the receivers expect; they are not positions of the cards.
constexpr quint64 kVideo = 0;
constexpr quint64 kPhoto = 1;
constexpr quint64 kDocument = 6;
constexpr quint64 kAudio = 7;

constexpr int kMargin = 32;
constexpr int kTopMargin = 64;
constexpr int kGap = 20;
constexpr double kCardRadius = 12;
constexpr int kSmallPadding = 20;
constexpr int kSmallPicture = 40;

const QString kCardBackground = QStringLiteral("maincard_background");
const QString kCardHover = QStringLiteral("maincard_hover");
const QString kMinCardBackground = QStringLiteral("maincard_minbackground");
const QString kMinCardHover = QStringLiteral("maincard_minhover");

QFont pixelFont(int pixels, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

ThemeTextField* label(QWidget* parent, const QFont& font, const VyTColor& colour, bool wrap)
{
    auto* field = new ThemeTextField(parent);
    field->setFont(font);
    field->setTextColor(colour);
    field->setWordWrap(wrap);
    // AlignLeading follows the layout direction: left, or right in a right-to-left interface.
    field->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return field;
}

void setLabelColor(QLabel* field, const VyTColor& colour)
{
    // A null label, or one that is not a ThemeTextField, is left as it is.
    if (auto* themed = qobject_cast<ThemeTextField*>(field))
        themed->setTextColor(colour);
}

} // namespace

RepairEntryViewController::RepairEntryViewController(QWidget* parent) : QWidget(parent) {}

RepairEntryViewController::~RepairEntryViewController() = default;

QWidget* RepairEntryViewController::view()
{
    if (!m_viewLoaded) {
        // Set first so that a nested view() does not build twice. buildCards must run before
        // viewDidLoad, which uses the views it makes.
        m_viewLoaded = true;
        buildCards();
        viewDidLoad();
    }
    return this;
}

// Nests a card's views: the card holds the background picture and, above it, the select view,
// which in turn holds picture, texts and button area. Later siblings are stacked on top, so the
// background has to be created before the select view or it would cover the contents.
void RepairEntryViewController::buildCard(Card& card, bool large)
{
    card.view = new VyTView(m_mainView);
    card.backgroundImg = new QeImageView(card.view);
    card.select = new VySelectView(card.view);
    card.img = new QeImageView(card.select);
    card.title = label(card.select, pixelFont(large ? 22 : 16, true), ColorRepair::mainTitleColor(), false);
    card.subLabel = label(card.select, pixelFont(13, false), ColorRepair::fontColor3(), true);
    card.btnView = new VySelectView(card.select);
    // Only small cards get btn and btnLabel; the video card's button area receives a MainButton
    // instead. Code that uses these two fields must therefore keep to the photo, document and
    // audio cards.
    if (!large) {
        card.btn = new GradientBorderView(card.btnView);
        card.btnLabel = label(card.btnView, pixelFont(14, true), ColorRepair::mainCardColor1(), false);
        card.btnLabel->setAlignment(Qt::AlignCenter);
        // The label covers the whole button face, so it lets pointer events through to the views
        // beneath it.
        card.btnLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void RepairEntryViewController::buildCards()
{
    // What an interface file would hold: the cards' views, placed by layoutCards().
    m_mainView = new VyTView(this);
    m_mainView->setObjectName(QStringLiteral("mainView"));
    buildCard(m_video, true);
    buildCard(m_photo, false);
    buildCard(m_doc, false);
    buildCard(m_audio, false);
    m_mainBtn = new MainButton(m_video.btnView);
    m_video.view->setObjectName(QStringLiteral("videoRepairView"));
    m_photo.view->setObjectName(QStringLiteral("photoRepairView"));
    m_doc.view->setObjectName(QStringLiteral("docRepairView"));
    m_audio.view->setObjectName(QStringLiteral("audioRepairView"));
    // The labels have no text yet, so this pass gives provisional heights; viewDidLoad lays out
    // again once the texts are set.
    layoutCards();
}

void RepairEntryViewController::viewDidLoad()
{
    setMinCardBtnLayer();

    m_mainView->setBackgroundColor(QColor(Qt::transparent));
    for (Card* card : {&m_video, &m_photo, &m_doc, &m_audio})
        card->view->setCornerRadius(kCardRadius);

    struct Texts {
        Card* card;
        const char* title;
        const char* subtitle;
        const char* picture;
    };
    // The English text is also what localizedString looks up, so rewording it here changes the
    // lookup as well.
    const Texts texts[] = {
        {&m_video, "Video Repair", "Easily repair corrupted videos that won't play, display black screens, have no sound, etc.",
         "videorepair"},
        {&m_photo, "Photo Repair", "Quickly repair images that won't open, are partially damaged, etc.", "photorepair"},
        {&m_doc, "File Repair",
         "Effectively repair files that won't open, show blank pages, or display gibberish, including Word, Excel, PDF, "
         "ZIP, PS, and other formats.",
         "docrepair"},
        {&m_audio, "Audio Repair", "Repair corrupted audio files and remove crackling and popping sounds.", "audiorepair"},
    };
    for (const Texts& entry : texts) {
        entry.card->img->setImageName(QString::fromLatin1(entry.picture));
        const QString title = localizedString(entry.title);
        const QString subtitle = localizedString(entry.subtitle);
        entry.card->title->setText(title);
        entry.card->title->setToolTip(title);
        entry.card->subLabel->setText(subtitle);
        entry.card->subLabel->setToolTip(subtitle);
    }

    // Video card: the whole card and its button.
    m_video.backgroundImg->setImageName(kCardBackground);
    m_video.btnView->setBackgroundColor(QColor(Qt::transparent));
    m_video.select->setBackgroundColor(QColor(Qt::transparent));
    QPointer<RepairEntryViewController> self(this);
    auto videoRest = [self] {
        if (!self)
            return;
        self->m_video.backgroundImg->setImageName(kCardBackground);
        // Must come before mouseExited(), which returns without doing anything while the tip is 1
        // and would leave the button in its hover look.
        self->m_mainBtn->setMouseTip(0);
        self->m_mainBtn->mouseExited();
    };
    m_video.select->setMouseDidEntered([self](VySelectView*) {
        if (!self)
            return;
        self->m_video.backgroundImg->setImageName(kCardHover);
        // While the tip is 1, other mouseExited() calls cannot end the button's hover look as long
        // as the pointer is on the card.
        self->m_mainBtn->setMouseTip(1);
        self->m_mainBtn->mouseEntered();
    });
    m_video.select->setMouseDidExited([videoRest](VySelectView*) { videoRest(); });
    m_video.select->setViewDidSelected([self, videoRest](VySelectView*, bool) {
        if (!self)
            return;
        // The action runs the entry block, which may delete this page; videoRest checks the guard
        // again before it touches a member.
        self->entryVideoRepairAction();
        videoRest();
    });
    m_video.btnView->setViewDidSelected([self](VySelectView*, bool) {
        if (self)
            self->entryVideoRepairAction();
    });

    // Small cards.
    struct Small {
        Card* card;
        void (RepairEntryViewController::*action)();
    };
    const Small smalls[] = {{&m_photo, &RepairEntryViewController::entryImageRepairAction},
                            {&m_doc, &RepairEntryViewController::entryDocumentRepairAction},
                            {&m_audio, &RepairEntryViewController::entryAudioRepairAction}};
    for (const Small& small : smalls) {
        // The handlers outlive this loop and its local table, so they capture the card pointer and
        // a copy of the action, not the table row. The card is a member of the page and is valid
        // as long as self is.
        Card* card = small.card;
        card->backgroundImg->setImageName(kMinCardBackground);
        card->select->setBackgroundColor(QColor(Qt::transparent));
        card->select->setMouseDidEntered([self, card](VySelectView*) {
            if (!self)
                return;
            card->backgroundImg->setImageName(kMinCardHover);
            card->btn->mouseEntered();
            setLabelColor(card->btnLabel, ColorRepair::mainCardColor2());
        });
        card->select->setMouseDidExited([self, card](VySelectView*) {
            if (self)
                self->restMinCard(*card);
        });
        card->select->setViewDidSelected([self, card, action = small.action](VySelectView*, bool) {
            if (!self)
                return;
            (self->*action)();
            // Checked a second time because the action may have deleted the page, and the card
            // with it.
            if (self)
                self->restMinCard(*card);
        });
    }
    // The three small cards share the width; layoutCards() keeps them equal.
    layoutCards();
}

// Undoes the three changes of the card's hover handler: background picture, button face and label
// colour. A new hover effect there needs its counterpart here.
void RepairEntryViewController::restMinCard(const Card& card)
{
    card.backgroundImg->setImageName(kMinCardBackground);
    card.btn->mouseExited();
    setLabelColor(card.btnLabel, ColorRepair::mainCardColor1());
}

// Gives each small card's button its text and its own hover and click handlers. Hovering the
// button changes only face and label colour; the card's background follows the card's handlers,
// set in viewDidLoad.
void RepairEntryViewController::setMinCardBtnLayer()
{
    struct Button {
        Card* card;
        const char* label;
        void (RepairEntryViewController::*action)();
    };
    const Button buttons[] = {{&m_photo, "Add Photo", &RepairEntryViewController::entryImageRepairAction},
                              {&m_doc, "Add File", &RepairEntryViewController::entryDocumentRepairAction},
                              {&m_audio, "Add Audio", &RepairEntryViewController::entryAudioRepairAction}};
    QPointer<RepairEntryViewController> self(this);
    for (const Button& button : buttons) {
        Card* card = button.card;
        // The button area itself stays invisible; what shows is the gradient face and the label
        // inside it.
        card->btnView->setBackgroundColor(QColor(Qt::transparent));
        card->btnView->setCornerRadius(8);
        card->btnView->setBorderColor(QColor(Qt::transparent));
        card->btnLabel->setText(localizedString(button.label));
        setLabelColor(card->btnLabel, ColorRepair::mainCardColor1());
        card->btnView->setMouseDidEntered([self, card](VySelectView*) {
            if (!self)
                return;
            card->btn->mouseEntered();
            setLabelColor(card->btnLabel, ColorRepair::mainCardColor2());
        });
        card->btnView->setMouseDidExited([self, card](VySelectView*) {
            if (!self)
                return;
            card->btn->mouseExited();
            setLabelColor(card->btnLabel, ColorRepair::mainCardColor1());
        });
        card->btnView->setViewDidSelected([self, card, action = button.action](VySelectView*, bool) {
            if (!self)
                return;
            // Reset ahead of the action, so the card's picture is already at rest when the entry
            // block runs.
            card->backgroundImg->setImageName(kMinCardBackground);
            (self->*action)();
            if (!self)
                return;
            card->btn->mouseExited();
            setLabelColor(card->btnLabel, ColorRepair::mainCardColor1());
        });
    }
}

// These wrappers fix the kind, which gives all four actions one signature and lets the handler
// tables hold them as member pointers.
void RepairEntryViewController::entryVideoRepairAction() { entryAction(kVideo); }
void RepairEntryViewController::entryImageRepairAction() { entryAction(kPhoto); }
void RepairEntryViewController::entryDocumentRepairAction() { entryAction(kDocument); }
void RepairEntryViewController::entryAudioRepairAction() { entryAction(kAudio); }

void RepairEntryViewController::entryAction(quint64 kind)
{
    // Stored before the block runs, so whatever the block opens already reads the new kind.
    NavigationItemView::setCurrentFunction(kind);
    // Only video and photo have a page type to reset; document and audio leave both values alone.
    if (kind == kVideo)
        Utilities::setVideoPageType(0);
    else if (kind == kPhoto)
        Utilities::setImagePageType(0);
    if (m_entryFunctionBlock) {
        // Runs a copy, so the block may replace m_entryFunctionBlock or delete the page without
        // destroying the function being executed. Nothing after the call uses a member, and that
        // must stay so.
        const EntryFunctionBlock block = m_entryFunctionBlock;
        block(kind);
    }
    // Sent on every entry, with or without a block, and after the block has returned.
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}}, nullptr);
    GABuriedManager& ga = GABuriedManager::defaultManager();
    switch (kind) {
    case kVideo:
        ga.homeClickVideoGa();
        break;
    case kPhoto:
        ga.homeClickImgGa();
        break;
    case kDocument:
        ga.homeClickDocGa();
        break;
    case kAudio:
        ga.homeClickAudioGa();
        break;
    default:
        break;
    }
}

void RepairEntryViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the first view() there are no cards to place; buildCards then uses the size the page
    // has at that time.
    if (m_viewLoaded)
        layoutCards();
}

void RepairEntryViewController::layoutCards()
{
    if (!m_mainView)
        return;
    m_mainView->setGeometry(rect());
    // For a page of 1000 x 700: width is 936, available is 700 - 64 - 32 - 20 = 584 for both rows
    // together, and smallWidth is (936 - 40) / 3 = 298.
    const int width = qMax(0, this->width() - 2 * kMargin);
    const int available = qMax(0, height() - kTopMargin - kMargin - kGap);
    const int smallWidth = qMax(0, (width - 2 * kGap) / 3);

    // Video card: texts and button on the left, picture on the right.
    const int pictureRoom = qMin(340 - 40, width / 2 - 40);
    // The 120 stands for 40 at the left, 40 at the right and 40 between text and picture. At width
    // 936 this gives 936 - 300 - 120 = 516, and the description is then held to 420.
    const int textWidth = qMax(120, width - pictureRoom - 120);
    const int videoSubWidth = qMin(textWidth, 420);
    const int videoSubHeight = m_video.subLabel->heightForWidth(videoSubWidth);
    const int videoSubTop = 80;
    // After the description come a gap of 16, the button's 48 and a bottom margin of 32; the last
    // two must match the button's frame below.
    const int videoNeeds = videoSubTop + videoSubHeight + 16 + 48 + 32;

    // Small cards: picture, title, description and button stacked. The description wraps over as
    // many lines as the card's width asks; the longest of the three sets the cards' height.
    const int innerWidth = qMax(0, smallWidth - 2 * kSmallPadding);
    int smallSubHeight = 0;
    // All three cards get the height of the longest description, so their buttons line up.
    for (const Card* card : {&m_photo, &m_doc, &m_audio})
        smallSubHeight = qMax(smallSubHeight, card->subLabel->heightForWidth(innerWidth));
    const int smallSubTop = kSmallPadding + kSmallPicture + 8 + 24 + 4;
    const int smallButtonArea = 12 + 36 + kSmallPadding;
    const int smallNeeds = smallSubTop + smallSubHeight + smallButtonArea;

    // The video card takes its share of the height; in a small window it gives up what the small
    // cards' texts need, down to what its own texts need.
    int videoHeight = qBound(videoNeeds, available * 11 / 20, qMax(videoNeeds, 340));
    // At a page height of 560, 444 is available and the share is 244, which leaves 200. If the
    // small cards need 218, the video card shrinks to 444 - 218 = 226, still above its own 212.
    if (available - videoHeight < smallNeeds)
        videoHeight = qMax(videoNeeds, available - smallNeeds);
    const int smallHeight = qMax(180, available - videoHeight);

    m_video.view->setGeometry(kMargin, kTopMargin, width, videoHeight);
    const QRect videoBounds(0, 0, width, videoHeight);
    m_video.backgroundImg->setGeometry(videoBounds);
    m_video.select->setGeometry(videoBounds);
    // Now uses the final height: 321 gives a side of 281, placed 20 from the top. The lower limit
    // of 0 keeps a very narrow page from producing a negative size.
    const int pictureSide = qMax(0, qMin(videoHeight - 40, width / 2 - 40));
    m_video.img->setGeometry(width - pictureSide - 40, (videoHeight - pictureSide) / 2, pictureSide, pictureSide);
    m_video.title->setGeometry(40, 36, textWidth, 32);
    m_video.subLabel->setGeometry(40, videoSubTop, videoSubWidth, videoSubHeight);
    m_video.btnView->setGeometry(40, videoHeight - 32 - 48, 168, 48);
    // Fills the button area in that view's own coordinates; a changed size makes the MainButton
    // lay out its title and arrow again.
    m_mainBtn->setGeometry(m_video.btnView->rect());

    // Small cards: equal widths.
    const int smallTop = kTopMargin + videoHeight + kGap;
    int x = kMargin;
    for (Card* card : {&m_photo, &m_doc, &m_audio}) {
        card->view->setGeometry(x, smallTop, smallWidth, smallHeight);
        const QRect bounds(0, 0, smallWidth, smallHeight);
        card->backgroundImg->setGeometry(bounds);
        card->select->setGeometry(bounds);
        card->img->setGeometry(kSmallPadding, kSmallPadding, kSmallPicture, kSmallPicture);
        card->title->setGeometry(kSmallPadding, kSmallPadding + kSmallPicture + 8, innerWidth, 24);
        // The description takes all the room between title and button: in a card 263 high that is
        // 263 - 96 - 68 = 99, which ends 12 above the button.
        card->subLabel->setGeometry(kSmallPadding, smallSubTop, innerWidth,
                                    qMax(20, smallHeight - smallSubTop - smallButtonArea));
        card->btnView->setGeometry(kSmallPadding, smallHeight - kSmallPadding - 36, 128, 36);
        card->btn->setGeometry(card->btnView->rect());
        card->btnLabel->setGeometry(card->btnView->rect());
        // With smallWidth 298 the cards start at 32, 350 and 668. The remainder of the division, 2
        // points here, stays free at the right.
        x += smallWidth + kGap;
    }
}
