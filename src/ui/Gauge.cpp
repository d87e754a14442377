/*
 * Paints either a percentage bar or, while busy, a block driven by a timer. The setters compare
 * the percentage and bar width before and after a change and repaint at once only if one differs.
 * The running timer is itself the busy flag.
 */
#include "ui/Gauge.h"

#include <QPainter>

#include <algorithm>

namespace ui {

namespace {
// Steps of the block from one end to the other, and its width in the inner width.
constexpr int kPassos = 40;
constexpr int kFracaoDoBloco = 5;
}  // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent must cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    relogio_.setInterval(40);
    connect(&relogio_, &QTimer::timeout, this, [this] {
        // Eighty steps of 40 ms: a full trip there and back takes 3.2 seconds.
        passo_ = (passo_ + 1) % (2 * kPassos);
        repaint();
    });
}

void TGauge::SetOcupado(bool ocupado) {
    if (ocupado == Ocupado()) {
        return;
    }
    if (ocupado) {
        passo_ = 0;
        relogio_.start();
    } else {
        relogio_.stop();
    }
    repaint();
}

int TGauge::PercentDone() const {
    if (max_ <= 0) {
        return 0;
    }
    // Floating point keeps value_ * 100 from overflowing; the cast rounds down, so 100% appears
    // only at the maximum.
    return static_cast<int>(static_cast<long double>(value_) * 100 / max_);
}

int TGauge::barWidth() const {
    const int inner = std::max(0, width() - 2);
    return inner * PercentDone() / 100;
}

void TGauge::SetMaxValue(qint64 max) {
    const int oldPercent = PercentDone();
    const int oldBar = barWidth();
    // Never negative, as the clamp in SetProgress needs a valid range.
    max_ = std::max<qint64>(0, max);
    value_ = std::min(value_, max_);
    repaintIfChanged(oldPercent, oldBar);
}

void TGauge::SetProgress(qint64 value) {
    const int oldPercent = PercentDone();
    const int oldBar = barWidth();
    value_ = std::clamp<qint64>(value, 0, max_);
    repaintIfChanged(oldPercent, oldBar);
}

void TGauge::repaintIfChanged(int oldPercent, int oldBar) {
    if (oldPercent != PercentDone() || oldBar != barWidth()) {
        repaint();
    }
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QRect frame = rect();
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    if (Ocupado()) {
        // To and fro: steps 0..kPassos go right, the rest come back.
        const int bloco = std::max(1, inner.width() / kFracaoDoBloco);
        const int caminho = std::max(0, inner.width() - bloco);
        // Step 50 gives 30: with an inner width of 200 the block is 40 wide and stands 160 * 30 /
        // 40 = 120 pixels in.
        const int ida = passo_ <= kPassos ? passo_ : 2 * kPassos - passo_;
        p.setPen(Qt::black);
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.fillRect(inner, Qt::white);
        p.fillRect(
            QRect(inner.left() + caminho * ida / kPassos, inner.top(), bloco, inner.height()),
            Qt::black);
        return;
    }
    const QRect bar(inner.left(), inner.top(), barWidth(), inner.height());
    const QRect rest(inner.left() + bar.width(), inner.top(), inner.width() - bar.width(),
                     inner.height());
    const QString text = QStringLiteral("%1%").arg(PercentDone());

    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.fillRect(rest, Qt::white);
    p.fillRect(bar, Qt::black);

    // The same text is drawn twice in the same place, each time clipped to one part, so a digit
    // crossing the bar's edge changes colour there.
    p.setClipRect(rest);
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace ui
