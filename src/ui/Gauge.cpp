#include "ui/Gauge.h"

#include <QPainter>

namespace ui {

TGauge::TGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

int TGauge::PercentDone() const {
    if (max_ <= 0) {
        return 0;
    }
    return static_cast<int>(static_cast<long double>(value_) * 100 / max_);
}

int TGauge::barWidth() const {
    const int inner = std::max(0, width() - 2);
    return inner * PercentDone() / 100;
}

void TGauge::SetMaxValue(qint64 max) {
    const int oldPercent = PercentDone();
    const int oldBar = barWidth();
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
    const QRect bar(inner.left(), inner.top(), barWidth(), inner.height());
    const QRect rest(inner.left() + bar.width(), inner.top(), inner.width() - bar.width(),
                     inner.height());
    const QString text = QStringLiteral("%1%").arg(PercentDone());

    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.fillRect(rest, Qt::white);
    p.fillRect(bar, Qt::black);

    p.setClipRect(rest);
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace ui
