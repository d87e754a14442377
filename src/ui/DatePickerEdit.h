// Date box in the system's short date format with an input mask of digits, a
// drop-down month calendar (button or Alt+Down) and an empty state (Alt+Del).
#pragma once

#include <QDate>
#include <QLineEdit>

#include <optional>

class QCalendarWidget;
class QToolButton;

namespace ui {

class TDatePickerEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDatePickerEdit(QWidget* parent = nullptr);

    // Day zero of the date system: the value of an empty picker.
    static QDate DiaZero() { return {1899, 12, 30}; }

    QDate Date() const { return date_; }
    void SetDate(QDate date);
    bool IsEmpty() const { return date_ == DiaZero(); }

    QString Formato() const { return formato_; }
    void AbreCalendario();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The typed text as a date; nothing when incomplete or impossible.
    std::optional<QDate> leTexto(bool* vazio) const;
    // The typed date taken; one that is not a date gives way to the previous
    // value, and with `verifica` the error box keeps the focus here.
    void confirma(bool verifica);

    QString formato_;
    QDate date_ = DiaZero();
    QToolButton* botao_;
    QCalendarWidget* calendario_ = nullptr;
};

}  // namespace ui
