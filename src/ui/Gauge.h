// Progress gauge: a black bar on white inside a one-pixel black frame, with the
// whole percentage centred, black over the white part and white over the bar.
#pragma once

#include <QTimer>
#include <QWidget>

namespace ui {

class TGauge : public QWidget {
    Q_OBJECT
  public:
    explicit TGauge(QWidget* parent = nullptr);

    qint64 MaxValue() const { return max_; }
    qint64 Progress() const { return value_; }
    int PercentDone() const;

    // Lowering the maximum below the value lowers the value.
    void SetMaxValue(qint64 max);
    // Kept between 0 and the maximum.
    void SetProgress(qint64 value);
    void AddProgress(qint64 delta) { SetProgress(value_ + delta); }

    // Work whose size is not known (a statement, the saving): a black block
    // moves to and fro instead of the bar and the percentage, until it ends.
    void SetOcupado(bool ocupado);
    bool Ocupado() const { return relogio_.isActive(); }
    // Where the block stands, for tests: it changes while busy.
    int PosicaoDoBloco() const { return passo_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int barWidth() const;
    // Repaints at once, but only when the text or the bar's width changes.
    void repaintIfChanged(int oldPercent, int oldBar);

    qint64 max_ = 100;
    qint64 value_ = 0;
    QTimer relogio_;
    int passo_ = 0;
};

}  // namespace ui
