// "Exportações anteriores": the record of the exports, newest first, by
// branch; whether each written pair is still in its folder as recorded; a
// small chart of RS lines per period; and Conferir for the selected record.
#pragma once

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "export/Registro.h"

namespace ui {

// A period as the window shows it: "01/11/2026 a 30/11/2026", or "todo o
// histórico até 30/11/2026" when the start picker was left empty.
QString TextoDoPeriodo(QDate inicio, QDate fim);

// The bars of the RS lines of a branch's written pairs, one per whole month.
class TGrafico : public QWidget {
    Q_OBJECT
  public:
    struct Barra {
        QString periodo;
        qint64 linhas = 0;
    };
    explicit TGrafico(QWidget* parent = nullptr);
    void SetBarras(std::vector<Barra> barras);
    const std::vector<Barra>& Barras() const { return barras_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Barra> barras_;
};

class THistorico : public QDialog {
    Q_OBJECT
  public:
    // conferir runs the check for a record and gives the text to show; none:
    // the button stays disabled (no login in the window).
    using Conferir = std::function<QString(const exportacao::registro::Registro&)>;
    explicit THistorico(QWidget* parent, Conferir conferir = {},
                        const QString& arquivo = exportacao::registro::Arquivo());

    QComboBox* cmbFilial;
    QTreeWidget* lstRegistros;
    TGrafico* chtLinhas;
    QPushButton* cmdConferir;
    QPushButton* cmdFechar;
    QLabel* lblAviso;

    QLabel* lblRegistro;

    // The record shown in a row of the list (newest first).
    const exportacao::registro::Registro& RegistroDaLinha(int linha) const;

    // The branches' names as the window lists them ("1 - Matriz"), for the
    // filter; a branch the window does not list keeps its number.
    void NomeiaFiliais(const std::map<qint64, QString>& nomes);

  private:
    // The constructor's phases: the controls, their layout, the record read
    // (and its branches offered), and the handlers.
    void criaControles(const QString& arquivo);
    void dispoe();
    void leRegistros(const QString& arquivo);
    void ligaControles();
    // Conferir for the selected row: the list and buttons held meanwhile.
    void confereSelecionado();
    void preenche();
    // Wide enough for every column, within the screen.
    void ajustaLargura();

    std::vector<exportacao::registro::Registro> registros_;
    std::vector<const exportacao::registro::Registro*> mostrados_;
    Conferir conferir_;
};

}  // namespace ui
