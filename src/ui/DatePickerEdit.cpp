/*
 * Edits a date through a masked line edit, with date_ as the accepted value and the text as what
 * is being typed. Typing changes only the text; leaving the box, Enter or a pick in the calendar
 * brings it through SetDate into date_, which rewrites the text. leTexto parses without changing
 * anything, and confirma decides what to do with its answer. formato_ must be set before the mask
 * and the first SetDate, since both depend on it.
 */
#include "ui/DatePickerEdit.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/Mensagens.h"

namespace ui {

namespace {

// The program's locale's short format (dd/MM/yyyy: see UsaLocalDoPrograma)
// with two-digit day and month and a four-digit year, so that a mask of fixed
// width fits it.
QString formatoFixo() {
    const QString curto = QLocale().dateFormat(QLocale::ShortFormat);
    QString out;
    bool dia = false;
    bool mes = false;
    bool ano = false;
    // A day, month or year letter writes its whole group at its first appearance and repeats are
    // dropped: d/M/yy gives dd/MM/yyyy. Other letters vanish, separators stay.
    for (QChar c : curto) {
        if (c == QLatin1Char('d')) {
            if (!dia) out += QStringLiteral("dd");
            dia = true;
        } else if (c == QLatin1Char('M')) {
            if (!mes) out += QStringLiteral("MM");
            mes = true;
        } else if (c == QLatin1Char('y')) {
            if (!ano) out += QStringLiteral("yyyy");
            ano = true;
        } else if (!c.isLetter()) {
            out += c;
        }
    }
    if (!dia || !mes || !ano) {
        return QStringLiteral("dd/MM/yyyy");
    }
    return out;
}

// dd/MM/yyyy becomes 99\/99\/9999;_ where the backslash keeps a separator literal and _ marks an
// unfilled position.
QString mascara(const QString& formato) {
    QString m;
    for (QChar c : formato) {
        m += (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'))
                 ? QStringLiteral("9")
                 : QString(QLatin1Char('\\')) + c;
    }
    return m + QStringLiteral(";_");
}

}  // namespace

TDatePickerEdit::TDatePickerEdit(QWidget* parent)
    : QLineEdit(parent), formato_(formatoFixo()), botao_(new QToolButton(this)) {
    setInputMask(mascara(formato_));
    botao_->setArrowType(Qt::DownArrow);
    botao_->setFocusPolicy(Qt::NoFocus);
    botao_->setCursor(Qt::ArrowCursor);
    connect(botao_, &QToolButton::clicked, this, &TDatePickerEdit::AbreCalendario);
    SetDate(DiaZero());
}

void TDatePickerEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int w = 17;
    botao_->setGeometry(width() - w - 2, 2, w, height() - 4);
    // Keeps the text from running under the button.
    setTextMargins(0, 0, w, 0);
}

// Day zero doubles as the empty state, so an invalid date, or 30/12/1899 itself, shows as a blank
// box.
void TDatePickerEdit::SetDate(QDate date) {
    date_ = date.isValid() ? date : DiaZero();
    setText(IsEmpty() ? QString() : date_.toString(formato_));
}

std::optional<QDate> TDatePickerEdit::leTexto(bool* vazio) const {
    // displayText keeps the _ of unfilled positions, which text() would drop.
    const QString t = displayText();
    QString digitos;
    for (QChar c : t) {
        if (c.isDigit()) digitos += c;
    }
    *vazio = digitos.isEmpty();
    if (*vazio) {
        return std::nullopt;
    }
    // Every mask position must be filled.
    if (t.size() != formato_.size() || t.contains(QLatin1Char('_'))) {
        return std::nullopt;
    }
    const QDate d = QDate::fromString(t, formato_);
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d;
}

void TDatePickerEdit::confirma(bool verifica) {
    bool vazio = false;
    const auto d = leTexto(&vazio);
    if (vazio) {
        SetDate(DiaZero());
        return;
    }
    if (d) {
        SetDate(*d);
        return;
    }
    // Keep the focus here, with the previous value.
    const QString ruim = displayText();
    // This replaces the text, so ruim had to be taken first.
    SetDate(date_);
    if (!verifica) {
        return;
    }
    // Waits for the event loop, since the focus is still moving while focusOutEvent runs; with
    // this as context, the call is dropped if the box is destroyed first.
    QTimer::singleShot(0, this, [this, ruim] {
        if (!PodeMostrarVerificacao(this)) {
            return;
        }
        setFocus(Qt::OtherFocusReason);
        Mensagens::Erro(window(), QStringLiteral("'%1' is not a valid date").arg(ruim));
    });
}

void TDatePickerEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The calendar or another window taking the focus does not end the edit, so half-typed text
    // survives.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        return;
    }
    confirma(VerificaAoSair());
}

void TDatePickerEdit::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::AltModifier) {
        if (event->key() == Qt::Key_Down) {
            AbreCalendario();
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            SetDate(DiaZero());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
    // Enter takes a complete date at once; anything else stays as typed until the focus leaves.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        bool vazio = false;
        if (const auto d = leTexto(&vazio)) {
            SetDate(*d);
        }
    }
}

void TDatePickerEdit::AbreCalendario() {
    // Made on first use and kept; as a child it dies with the box.
    if (calendario_ == nullptr) {
        calendario_ = new QCalendarWidget(this);
        calendario_->setWindowFlags(Qt::Popup);
        calendario_->setGridVisible(true);
        connect(calendario_, &QCalendarWidget::clicked, this, [this](QDate d) {
            SetDate(d);
            calendario_->hide();
            setFocus(Qt::PopupFocusReason);
        });
        connect(calendario_, &QCalendarWidget::activated, this, [this](QDate d) {
            SetDate(d);
            calendario_->hide();
            setFocus(Qt::PopupFocusReason);
        });
    }
    bool vazio = false;
    const auto d = leTexto(&vazio);
    // A complete typed date wins, then today when the accepted value is empty, then the last
    // accepted date.
    calendario_->setSelectedDate(d ? *d : (IsEmpty() ? QDate::currentDate() : date_));
    calendario_->adjustSize();
    calendario_->move(mapToGlobal(QPoint(0, height())));
    calendario_->show();
    calendario_->setFocus(Qt::PopupFocusReason);
}

}  // namespace ui
