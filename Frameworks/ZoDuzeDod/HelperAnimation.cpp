// Helper's turning pictures: widgets, so they live in the frameworks' widget library.
#include "Helper.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTransform>

#include <memory>

#include "Dispatch.h"

namespace {

// One turning label. Each frame is drawn from upright and not from the frame before, so smoothing
// losses do not add up and removeAnimation can put the original back.
struct Spin {
    QPointer<QLabel> label;
    QPixmap upright;
    int step = 0;
    std::unique_ptr<DispatchTimer> timer;
};
// Keyed by label; main thread only.
QHash<QLabel*, std::shared_ptr<Spin>>& spins()
{
    static QHash<QLabel*, std::shared_ptr<Spin>> map;
    return map;
}

constexpr int kStepsPerTurn = 24;

} // namespace

void Helper::addAnimation(QLabel* view)
{
    if (!view || spins().contains(view))
        return;
    auto spin = std::make_shared<Spin>();
    spin->label = view;
    spin->upright = view->pixmap();
    // The Spin owns the timer, so a shared pointer captured in the timer's callback would form a
    // cycle and keep both alive.
    std::weak_ptr<Spin> weak = spin;
    spin->timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), std::chrono::milliseconds(1000 / kStepsPerTurn), [weak] {
        auto s = weak.lock();
        if (!s || !s->label || s->upright.isNull())
            return;
        s->step = (s->step + 1) % kStepsPerTurn;
        QPixmap turned(s->upright.size());
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(turned.width() / 2.0, turned.height() / 2.0);
        // step runs from 0 to 23, so step 6 gives 360 * 6 / 24 = 90 degrees. The translations
        // around it move the pivot to the picture's centre.
        painter.rotate(360.0 * s->step / kStepsPerTurn);
        painter.translate(-turned.width() / 2.0, -turned.height() / 2.0);
        painter.drawPixmap(0, 0, s->upright);
        painter.end();
        s->label->setPixmap(turned);
    });
    spin->timer->start();
    spins().insert(view, spin);
    // Without this, a later label created at the same address would be taken for one already
    // turning.
    QObject::connect(view, &QObject::destroyed, [view] { spins().remove(view); });
}

void Helper::removeAnimation(QLabel* view, bool hidden)
{
    // For a label that is not turning this is null, and only the visibility changes.
    const auto spin = spins().take(view);
    if (spin) {
        spin->timer->cancel();
        if (spin->label)
            spin->label->setPixmap(spin->upright);
    }
    if (view)
        view->setHidden(hidden);
}

bool Helper::isAnimating(QLabel* view)
{
    return spins().contains(view);
}
