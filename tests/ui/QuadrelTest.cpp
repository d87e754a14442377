/*
 * Drives the program's main window through real key presses, clicks and focus changes, and checks
 * what it shows, which boxes it raises and when it ends the event loop. A test builds an Ambiente
 * for its settings and database, mostly a Roteiro that records message boxes and supplies their
 * answers, and then the window, so boxes raised during start-up are recorded too. Calls that open
 * a dialog or run the event loop do not return until something ends them, so the answering timers
 * are armed before the click or exec() that needs them. The gauge, the error text and the
 * translations are also tested alone, without a window.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCompleter>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QScopeGuard>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "Harness.h"
#include "support/Retransmissor.h"
#include "ui/DatePickerEdit.h"
#include "ui/Gauge.h"
#include "ui/Traducoes.h"

namespace {
// Filled with the pharmacy's data by recreateFarmacia; the users, passwords and branches named in
// the tests below come from there.
const std::string kDb = BancoDoTeste("quadrel_janela_test");
// Holds the branch table without a single row, so that "no branches" can be told apart from "the
// query failed".
const std::string kDbVazio = BancoDoTeste("quadrel_janela_vazio");
}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds each test from the slot
// of the same name ending in _data. Tests that need a window build their own, so a login or a
// chosen folder does not carry over from one test to the next; the two databases are shared.
class QuadrelTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once, before the first test. Both databases are created here and not again between
    // tests, so a test that changed their rows would change what the later ones see.
    void initTestCase() {
        testdb::recreateFarmacia(kDb);
        // The table is created but nothing is inserted: branchListEmpty needs a query that
        // succeeds and returns no rows.
        testdb::recreate(kDbVazio,
                         "CREATE TABLE filial (filial_id int, nome varchar(60), apagado char(1))");
    }

    void controls_data();
    void controls();
    void captionsFitAndTabOrder();
    void branchList();
    void branchListEmpty();
    void settingsWithoutSection();
    void startupMessageNamesTheFiles_data();
    void startupMessageNamesTheFiles();
    void connectFailureShownOnce_data();
    void connectFailureShownOnce();
    void login_data();
    void login();
    void secondFailingLoginDisablesAgain();
    void emptyUserCannotBeLeft();
    void gaugePixels_data();
    void gaugePixels();
    void gaugeRepaintsOnlyVisibleChanges();
    void pickerEmptyAndInvalid();
    void folderChoice();
    void folderChoiceFromTheKeyboard_data();
    void folderChoiceFromTheKeyboard();
    void escapeAndEnterOnButtons();
    void rememberedCodeReplacedByTyping_data();
    void rememberedCodeReplacedByTyping();
    void focusBackAfterFolderDialogWithCompleterOpen();
    void cancelNoDoesNothing();
    void idleQuestionAnswersNoToAStrayKey_data();
    void idleQuestionAnswersNoToAStrayKey();
    void cancelYesWhileIdleEndsTheLoop();
    void cancelAsksOnlyItsQuestion_data();
    void cancelAsksOnlyItsQuestion();
    void errorBoxText();
    void standardButtonsInPortuguese();
    void standardButtonsInPortugueseWhateverTheDesktop();
    void datesAndCalendarInPortugueseWhateverTheDesktop();
    void folderDialogColumnsReadable();
};

// The expected state of the window before a login, one row per control. That is why sbCaminho and
// cmdExportar are listed as disabled here; login() checks that they become enabled.
void QuadrelTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("bold");

    // A null text means the text is not compared. It is used for the two date boxes, whose text
    // depends on the day, and for the gauge.
    struct Row {
        const char* name;
        const char* parent;
        QRect g;
        const char* text;
        bool enabled;
        bool bold;
    };
    // Positions are relative to the parent named in the row, not to the window: Label4 at x 13 in
    // GroupBox1, which is at 8 in Panel1, which is at 5 in the window, stands at 13 + 8 + 5 = 26.
    const Row rows[] = {
        {"Panel2", "Quadrel", {0, 0, 375, 41}, "", true, false},
        {"Label2", "Panel2", {10, 14, 48, 13}, "Usuário:", true, true},
        {"txtUsuario", "Panel2", {63, 10, 41, 21}, "", true, false},
        {"Label3", "Panel2", {113, 14, 41, 13}, "Senha:", true, true},
        {"txtSenha", "Panel2", {156, 10, 79, 21}, "", true, false},
        {"Bevel1", "Panel2", {244, 5, 2, 30}, "", true, false},
        {"Label6", "Panel2", {258, 14, 44, 13}, "Código:", true, true},
        {"txtCodigo", "Panel2", {311, 10, 50, 21}, "", true, false},
        {"Label1", "Quadrel", {9, 54, 53, 13}, "Caminho:", true, true},
        {"txtCaminho", "Quadrel", {64, 50, 272, 21}, "", true, false},
        {"sbCaminho", "Quadrel", {344, 50, 23, 22}, "...", false, true},
        {"Panel1", "Quadrel", {5, 79, 367, 92}, "", true, false},
        {"Label7", "Panel1", {15, 11, 31, 13}, "Filial:", true, true},
        {"cmbFilial", "Panel1", {50, 8, 304, 21}, "", true, false},
        {"GroupBox1", "Panel1", {8, 31, 352, 52}, "Periodo", true, false},
        {"Label4", "GroupBox1", {13, 24, 17, 13}, "De:", true, false},
        {"dtInicio", "GroupBox1", {36, 21, 132, 21}, nullptr, true, false},
        {"Label5", "GroupBox1", {183, 24, 18, 13}, "até:", true, false},
        {"dtFim", "GroupBox1", {208, 21, 132, 21}, nullptr, true, false},
        {"lblDescricao", "Quadrel", {12, 180, 356, 13}, "", true, false},
        {"Gauge1", "Quadrel", {10, 196, 359, 19}, nullptr, true, false},
        {"Bevel2", "Quadrel", {9, 223, 360, 2}, "", true, false},
        {"cmdExportar", "Quadrel", {111, 235, 75, 25}, "Exportar", false, false},
        {"cmdCancelar", "Quadrel", {186, 235, 75, 25}, "Cancelar", true, false},
    };
    // The object name doubles as the row name, so it has to be unique, and a failure names the
    // control directly. The null text is turned into the marker "<any>", because a QString made
    // from a null pointer would compare equal to an empty text.
    for (const auto& r : rows) {
        QTest::newRow(r.name) << QString(r.name) << QString(r.parent) << r.g
                              << (r.text ? QString(r.text) : QStringLiteral("<any>")) << r.enabled
                              << r.bold;
    }
}

// Finds the visible text by trying one widget class after another. Anything else, such as a panel,
// gives a null QString, which compares equal to the "" expected in the table.
QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

// Builds a new window for each row, so the checks of the window itself are repeated with each
// control.
void QuadrelTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, bold);

    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janela();
    QCOMPARE(w->windowTitle(), QStringLiteral("Quadrel Tavimor Versão " QUADREL_VERSAO));
    QCOMPARE(w->size(), QSize(375, 269));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window; the fixed
    // pixel positions in the table rely on it.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    auto* c = w->findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->parentWidget()->objectName(), parent);
    QCOMPARE(c->geometry(), geometry);
    if (text != QStringLiteral("<any>")) {
        QCOMPARE(textOf(c), text);
    }
    // isEnabled() is also false when a parent is disabled, so this covers the panels around the
    // control as well.
    QCOMPARE(c->isEnabled(), enabled);
    QCOMPARE(c->font().bold(), bold);
    // pixelSize() is -1 for a font given in points, so this also demands a size in pixels, which
    // keeps the captions within their fixed boxes at any screen resolution.
    QCOMPARE(c->font().pixelSize(), 11);
}

void QuadrelTest::captionsFitAndTabOrder() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janela();
    // The labels have fixed widths, so a caption wider than its label would be cut off. The width
    // is measured with the label's own font, since some are bold.
    for (auto* l : w->findChildren<QLabel*>()) {
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(),
                 qPrintable(l->objectName()));
    }
    QVERIFY(w->txtSenha->echoMode() == QLineEdit::Password);
    QCOMPARE(w->txtCodigo->maxLength(), 6);
    QCOMPARE(w->txtCodigo->toolTip(), QStringLiteral("Código do Associado"));
    QVERIFY(w->txtCaminho->isReadOnly());
    // The button takes no focus, so it is not a stop for Tab; the keyboard reaches the same choice
    // through txtCaminho, as folderChoiceFromTheKeyboard checks.
    QCOMPARE(w->sbCaminho->focusPolicy(), Qt::NoFocus);
    QVERIFY(!w->cmbFilial->isEditable());
    QCOMPARE(w->Gauge1->Progress(), 0);
    QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::Ocioso);
    QCOMPARE(w->SaveDialog1->nameFilters(), QStringList{"Arquivo Texto (*.txt)"});

    // The wanted Tab order, starting at cmdExportar. The list is compared as a whole, so a control
    // that is missing or out of place fails the test.
    const QList<QWidget*> expected = {w->cmdExportar, w->cmdCancelar, w->dtInicio,
                                      w->dtFim,       w->cmbFilial,   w->txtUsuario,
                                      w->txtSenha,    w->txtCodigo,   w->txtCaminho};
    QList<QWidget*> chain;
    QWidget* x = w->cmdExportar;
    // The focus chain is a ring through the widgets of the window, including ones Tab does not
    // stop at, so those outside the expected list are passed over. The walk ends back at
    // cmdExportar; the limit of 20 stops it if listed widgets keep coming up without that.
    do {
        if (expected.contains(x)) chain << x;
        x = x->nextInFocusChain();
    } while (x != w->cmdExportar && chain.size() < 20);
    QCOMPARE(chain, expected);
}

// Checks the caption and the number behind each entry separately: the caption is "id - name" for
// the user, while the branch id is stored as the item's data and need not be parsed back out of
// the text.
void QuadrelTest::branchList() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janela();
    QStringList items;
    QList<qint64> numeros;
    for (int i = 0; i < w->cmbFilial->count(); ++i) {
        items << w->cmbFilial->itemText(i);
        numeros << w->cmbFilial->itemData(i).toLongLong();
    }
    // "S" and NULL left out, ascending id, Latin-1 name decoded.
    QCOMPARE(items, (QStringList{"1 - Loja Centro", "12 - Farmácia Sul", "123 - Filial 123",
                                 "1234 - Filial Quatro Digitos"}));
    QCOMPARE(numeros, (QList<qint64>{1, 12, 123, 1234}));
    // No branch is chosen for the user: a filled combo box would select its first entry by itself
    // unless the index is set back to -1.
    QCOMPARE(w->cmbFilial->currentIndex(), -1);
    QCOMPARE(w->cmbFilial->currentText(), QString());
    QVERIFY(roteiro.vistas.isEmpty());
}

// An empty branch table is a normal result: the list stays empty and no box is raised.
void QuadrelTest::branchListEmpty() {
    Ambiente amb(kDbVazio);
    Roteiro roteiro;
    auto w = amb.janela();
    QCOMPARE(w->cmbFilial->count(), 0);
    QVERIFY(roteiro.vistas.isEmpty());
}

// The key local is there but under another section, so it must not be taken as the host. The
// window is still built, with an empty list, and the first box is a simple one.
void QuadrelTest::settingsWithoutSection() {
    Ambiente amb(kDb);
    amb.escreveIni("[outra]\nlocal=127.0.0.1\n");
    Roteiro roteiro;
    auto w = amb.janela();
    QCOMPARE(QString::fromStdString(amb.dm().Conexao.host()), QString());
    QCOMPARE(QString::fromStdString(amb.dm().Conexao.database()), QString());
    QCOMPARE(w->cmbFilial->count(), 0);
    QVERIFY(!roteiro.vistas.isEmpty());
    QCOMPARE(roteiro.vistas.first().tipo, Caixa::Simples);
}

void QuadrelTest::startupMessageNamesTheFiles_data() {
    QTest::addColumn<QByteArray>("ini");  // "-": none in any folder
    QTest::addColumn<bool>("senha");
    QTest::addColumn<QStringList>("nomeia");  // "%1": the settings folder
    // Expects the three folders in the order they were searched, each on its own line.
    QTest::newRow("no settings anywhere")
        << QByteArray("-") << true
        << QStringList{
               "Nenhuma destas pastas tem o arquivo de configuração sistema_zul.ini:\n"
               "    %1\n    %2\n    %3\n"};
    QTest::newRow("settings without [ip]")
        << QByteArray("[outra]\nlocal=127.0.0.1\n") << true
        << QStringList{"O arquivo de configuração %1sistema_zul.ini não tem a seção [ip]"};
    // With a host but no database the connection itself succeeds, so two things are expected in
    // one text: the server's own complaint and the key that is missing from the file.
    QTest::newRow("settings without database")
        << QByteArray("[ip]\nlocal=127.0.0.1\n") << true
        << QStringList{"No database selected",
                       "O arquivo de configuração %1sistema_zul.ini não tem a chave database "
                       "na seção [ip]"};
    // The empty QByteArray means the settings are not replaced by the row; the test writes its own
    // for this case, with a host reachable on the default port.
    QTest::newRow("no password file, server with a password")
        << QByteArray() << false
        << QStringList{"Access denied", "O arquivo de senha %1sistema_zul.cnf não foi encontrado"};
}

// The first message at start says which file is missing or lacks what, and
// where the settings were looked for.
void QuadrelTest::startupMessageNamesTheFiles() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, senha);
    QFETCH(QStringList, nomeia);
    Ambiente amb(kDb);
    // Three cases share this column: a text replaces the settings file, "-" has it deleted further
    // down, and an empty value leaves what Ambiente has set up.
    if (!ini.isEmpty() && ini != "-") {
        amb.escreveIni(ini);
    }
    // Declared outside the block below so that what NaPortaPadrao puts into it lives until the
    // window has made its connection.
    std::unique_ptr<Retransmissor> rede;
    if (!senha) {
        QVERIFY(QFile::remove(amb.pasta() + "sistema_zul.cnf"));
        // Without the file nothing names the port: the library's own.
        const std::string host = NaPortaPadrao(rede);
        if (host.empty()) {
            QSKIP("port 3306 is taken on every address: the default port cannot be reached");
        }
        amb.escreveIni(
            QByteArray::fromStdString("[ip]\nlocal=" + host + "\ndatabase=" + kDb + "\n"));
    }
    QTemporaryDir a, b;
    QStringList pastas{amb.pasta()};
    if (ini == "-") {
        // Two empty folders are searched before the environment's own, whose settings file is
        // deleted, so all three come up empty. The "/" is added because pasta() already ends with
        // one and file names are appended directly.
        pastas = QStringList{a.path() + "/", b.path() + "/", amb.pasta()};
        QVERIFY(QFile::remove(amb.pasta() + "sistema_zul.ini"));
    }
    Roteiro roteiro;
    // Built directly instead of through janela(), because this test has to choose the list of
    // folders. The message appears during construction, hence the check straight after it.
    TQuadrel w(amb.dm(), pastas);
    QVERIFY(!roteiro.vistas.isEmpty());
    const QString texto = roteiro.vistas.first().texto;
    for (QString parte : nomeia) {
        // arg() replaces the lowest numbered marker still in the text, so each round fills the
        // next one: with three folders, %1 gets the first and %2 the second. The loop stops as
        // soon as no marker is left, since arg() on a text without one only prints a warning.
        for (qsizetype i = 0; i < pastas.size() && parte.contains('%'); ++i) {
            parte = parte.arg(pastas[i]);
        }
        QVERIFY2(texto.contains(parte), qPrintable(texto + "\nlacks: " + parte));
    }
    // The cause first, in Portuguese; the way to mend it; the library's text last.
    const QStringList linhas = texto.split('\n');
    QVERIFY2(linhas.first().startsWith("Nenhuma destas pastas") ||
                 linhas.first().startsWith("O arquivo de "),
             qPrintable(texto));
    QVERIFY2(texto.contains("use \"Configurar…\":\npara este usuário, em ~/.config/quadrel/, ou "
                            "para o computador todo, em /etc/quadrel/.\n"),
             qPrintable(texto));
    // Which of the three ends the text depends on how far the connection got: no server reached,
    // the login refused, or a session opened without a database.
    QVERIFY2(linhas.last().startsWith("No database selected") ||
                 linhas.last().startsWith("Access denied") ||
                 linhas.last().startsWith("Can't connect"),
             qPrintable(texto));
    // The start-up box with "Configurar…" (the branch list's error box keeps
    // the application title).
    if (roteiro.vistas.first().tipo == Caixa::Simples) {
        QCOMPARE(roteiro.vistas.first().titulo, QString("Quadrel Tavimor"));
    }
    // Connection errors are shown on screen, so the password must not be part of them in any of
    // these cases.
    QVERIFY(!texto.contains(QByteArray::fromStdString(testdb::password())));
}

void QuadrelTest::connectFailureShownOnce_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("contains");
    QTest::newRow("nothing listening")
        << QByteArray("127.0.0.2") << 0600 << QStringLiteral("Can't connect to");
    // The modes are octal, one digit each for owner, group and others: 0660 adds reading and
    // writing for the group, and 0604 below adds reading for everyone else. Either one is enough
    // for the file to be refused.
    QTest::newRow("password file writable by group")
        << QByteArray("127.0.0.1") << 0660 << QStringLiteral("(chmod 600)");
    QTest::newRow("password file readable by others")
        << QByteArray("127.0.0.1") << 0604 << QStringLiteral("sistema_zul.cnf");
}

void QuadrelTest::connectFailureShownOnce() {
    QFETCH(QByteArray, host);
    QFETCH(int, modo);
    QFETCH(QString, contains);
    Ambiente amb(kDb, host);
    // Writes the correct password with the mode of the row, so in the last two rows the mode alone
    // is at fault.
    amb.escreveSenha(QByteArray::fromStdString(testdb::password()), modo);
    Roteiro roteiro;
    auto w = amb.janela();
    // Once: the branch list does not try again and fail a second time.
    QCOMPARE(roteiro.vistas.size(), 1);
    const Caixa simples = roteiro.vistas[0];
    QCOMPARE(simples.tipo, Caixa::Simples);
    QCOMPARE(simples.titulo, QString("Quadrel Tavimor"));
    QVERIFY2(simples.texto.contains(contains), qPrintable(simples.texto));
    QVERIFY(!simples.texto.endsWith(' '));
    QVERIFY(!simples.texto.contains(QByteArray::fromStdString(testdb::password())));
    QCOMPARE(w->cmbFilial->count(), 0);
    // A failed connection does not keep the window from opening; the user sees it with an empty
    // branch list.
    w->show();
    QVERIFY(w->isVisible());
}

// Each row is a user, a password and whether the pair is accepted. The rows fix three rules: how
// the user's number is read, that the password is compared exactly, and that characters with a
// meaning in SQL are plain text.
void QuadrelTest::login_data() {
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<bool>("ok");
    // The user is known by number, so "12a" and "0012" both mean 12. The row "12 or 1=1" further
    // down sets the limit: with user 12's correct password it still has to fail.
    QTest::newRow("12a checks user 12") << "12a"
                                        << "segredo" << true;
    QTest::newRow("0012 checks user 12") << "0012"
                                         << "segredo" << true;
    // Blanks and tabs around either value are dropped before the check; this row has them on both.
    QTest::newRow("blanks around the password") << " 12 "
                                                << "  segredo\t " << true;
    QTest::newRow("wrong password") << "12"
                                    << "segredo2" << false;
    // Letter case and accents count. A comparison under a case- or accent-insensitive collation in
    // the database would accept this row and the ones with "Cafe" and "CafÉ".
    QTest::newRow("other letter case") << "12"
                                       << "SEGREDO" << false;
    QTest::newRow("other accent") << "12"
                                  << "segrédo" << false;
    QTest::newRow("accented password as stored") << "18"
                                                 << "Café" << true;
    QTest::newRow("accent left out") << "18"
                                     << "Cafe" << false;
    QTest::newRow("accented capital") << "18"
                                      << "CafÉ" << false;
    QTest::newRow("leading zeros and blanks") << "0018"
                                              << " Café\t" << true;
    // A quote, an apostrophe, a semicolon and a comment mark in a valid password: the login must
    // succeed, so refusing such characters would be as wrong as letting them into the statement.
    QTest::newRow("statement characters compared as text") << "15"
                                                           << "a\"b'c; --" << true;
    QTest::newRow("injection attempt") << "15"
                                       << "\" or \"1\"=\"1" << false;
    QTest::newRow("injection in the user") << "12 or 1=1"
                                           << "segredo" << false;
    QTest::newRow("deleted user") << "13"
                                  << "segredo" << false;
    // A missing deletion flag counts as deleted, the same rule that leaves branches with NULL out
    // of the list.
    QTest::newRow("NULL deletion flag") << "14"
                                        << "segredo" << false;
    QTest::newRow("no digits") << "abc"
                               << "segredo" << false;
    // Twenty nines are above 18446744073709551615, the largest unsigned 64-bit number. The value
    // must be refused, not wrapped round to the number of some other user.
    QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                    << "segredo" << false;
    // The euro sign exists in Windows-1252 but not in Latin-1, so this login works only if the
    // password is converted with the former.
    QTest::newRow("Windows-1252 euro sign") << "17"
                                            << "€uro" << true;
    // Ł has no place in Windows-1252. A conversion that puts '?' in its place would compare a
    // password the user never typed, so the login has to fail instead.
    QTest::newRow("not in Windows-1252, never '?'") << "16"
                                                    << "segredoŁ" << false;
}

void QuadrelTest::login() {
    QFETCH(QString, usuario);
    QFETCH(QString, senha);
    QFETCH(bool, ok);
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    // Read before the login, because a successful one changes this colour; the failing branch
    // compares against it.
    const QColor normal = w->txtUsuario->palette().color(QPalette::Base);
    entra(*w, usuario, senha);
    QCOMPARE(w->sbCaminho->isEnabled(), ok);
    QCOMPARE(w->cmdExportar->isEnabled(), ok);
    if (ok) {
        QVERIFY(roteiro.vistas.isEmpty());
        // After a login both boxes take the window's button colour and so look inactive. They stay
        // enabled all the same, so that another user can log in.
        QCOMPARE(w->txtUsuario->palette().color(QPalette::Base),
                 w->palette().color(QPalette::Button));
        QCOMPARE(w->txtSenha->palette().color(QPalette::Base),
                 w->palette().color(QPalette::Button));
        // The focus is set from the event loop, after the login's own focus change, so the check
        // retries instead of looking once.
        QTRY_VERIFY(w->txtCodigo->hasFocus());
    } else {
        QCOMPARE(roteiro.textos(), QStringList{"Usuário ou senha inválido."});
        QCOMPARE(roteiro.vistas[0].titulo, QStringLiteral("Atenção"));
        QCOMPARE(w->txtUsuario->palette().color(QPalette::Base), normal);
        QTRY_VERIFY(w->txtUsuario->hasFocus());
    }
}

// A failed login takes back what an earlier one allowed: the export and folder buttons are
// disabled and the colours go back to normal. The two boxes stay usable for the next try.
void QuadrelTest::secondFailingLoginDisablesAgain() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    const QColor normal = w->txtSenha->palette().color(QPalette::Base);
    entra(*w, "12", "segredo");
    QVERIFY(w->cmdExportar->isEnabled());
    entra(*w, "12", "errada");
    QVERIFY(!w->cmdExportar->isEnabled());
    QVERIFY(!w->sbCaminho->isEnabled());
    QCOMPARE(w->txtSenha->palette().color(QPalette::Base), normal);
    QVERIFY(w->txtUsuario->isEnabled());
    QVERIFY(w->txtSenha->isEnabled());
}

void QuadrelTest::emptyUserCannotBeLeft() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    QTRY_VERIFY(w->txtUsuario->hasFocus());
    // Blanks and a tab count as no user at all, the same trimming the login applies.
    w->txtUsuario->setText(" \t ");
    QTest::keyClick(w->txtUsuario, Qt::Key_Tab);
    // The check runs from the event loop after the focus has moved, so the box is waited for, and
    // so is the focus coming back.
    QTRY_COMPARE(roteiro.textos(), QStringList{"Defina um usuário"});
    QTRY_VERIFY(w->txtUsuario->hasFocus());

    // Enter moves on to the password once a user is typed.
    roteiro.vistas.clear();
    w->txtUsuario->setText("12");
    QTest::keyClick(w->txtUsuario, Qt::Key_Return);
    QTRY_VERIFY(w->txtSenha->hasFocus());
    // Gives a check that is still queued time to run; without the wait the empty list below would
    // prove nothing.
    QTest::qWait(20);
    QVERIFY(roteiro.vistas.isEmpty());
}

void QuadrelTest::gaugePixels_data() {
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    // The gauge is 359 pixels wide with a border of one pixel on each side, which leaves 357 for
    // the bar.
    QTest::addColumn<int>("bar");  // inner width 357
    QTest::newRow("0%") << qint64(10) << qint64(0) << "0%" << 0;
    // The bar follows the whole percentage, not the exact fraction: 1 of 3 is 33%, and 357 * 33 /
    // 100 = 11781 / 100, cut to 117 pixels. The exact third would be 119.
    QTest::newRow("1 of 3") << qint64(3) << qint64(1) << "33%" << 357 * 33 / 100;
    // Whole percentages, cut, never rounded up.
    QTest::newRow("2 of 3") << qint64(3) << qint64(2) << "66%" << 357 * 66 / 100;
    QTest::newRow("199 of 200") << qint64(200) << qint64(199) << "99%" << 357 * 99 / 100;
    // Close to the end the text still says 99% and the bar stops at 353 of 357 pixels; 100% is
    // kept for a value that has reached the maximum.
    QTest::newRow("999,999 of 1,000,000")
        << qint64(1'000'000) << qint64(999'999) << "99%" << 357 * 99 / 100;
    QTest::newRow("100%") << qint64(7) << qint64(7) << "100%" << 357;
    // A maximum of zero must give 0% and no division by zero, whatever the value.
    QTest::newRow("maximum 0") << qint64(0) << qint64(5) << "0%" << 0;
    // Values outside the range are brought back to its ends: 9 of 4 becomes 4 of 4, and -2 of 4
    // becomes 0 of 4.
    QTest::newRow("value clamped") << qint64(4) << qint64(9) << "100%" << 357;
    QTest::newRow("negative clamped") << qint64(4) << qint64(-2) << "0%" << 0;
}

void QuadrelTest::gaugePixels() {
    QFETCH(qint64, max);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QFETCH(int, bar);
    TGauge g;
    g.resize(359, 19);
    // The maximum is set first because the value is clamped to it.
    g.SetMaxValue(max);
    g.SetProgress(value);
    QCOMPARE(QStringLiteral("%1%").arg(g.PercentDone()), text);
    const QImage img = g.grab().toImage();
    const int y = 2;  // above the text
    // The border: the first column, the last column (358 of a width of 359) and the top row are
    // black whatever the value.
    QCOMPARE(img.pixelColor(0, y), QColor(Qt::black));
    QCOMPARE(img.pixelColor(358, y), QColor(Qt::black));
    QCOMPARE(img.pixelColor(5, 0), QColor(Qt::black));
    // Column 0 is the border, so the bar fills columns 1 to bar: for 117, pixel 117 is the last
    // black one and 118 the first white one. With bar 0 there is no such black pixel to check, and
    // with 357 the next column is the right border, so each end skips one check.
    if (bar > 0) {
        QCOMPARE(img.pixelColor(bar, y), QColor(Qt::black));
    }
    if (bar < 357) {
        QCOMPARE(img.pixelColor(bar + 1, y), QColor(Qt::white));
    }
    // The text is drawn: some dark pixels in the middle of a white part, or
    // light ones inside the bar.
    const int cx = 179;
    bool textSeen = false;
    for (int x = cx - 15; x <= cx + 15; ++x) {
        for (int yy = 4; yy < 15; ++yy) {
            const QColor c = img.pixelColor(x, yy);
            const bool inBar = x <= bar;
            // The text contrasts with what lies beneath it, so light pixels are looked for inside
            // the bar and dark ones outside, split halfway through the lightness range of 0 to
            // 255. With a bar of 235 the whole area of 164 to 194 is inside; with 117 it is all
            // outside.
            if ((inBar && c.lightness() > 128) || (!inBar && c.lightness() < 128)) textSeen = true;
        }
    }
    QVERIFY(textSeen);
}

// Counts paint events on their way to the widget it is installed on. It returns false, so the
// events go on and the widget is still painted.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void QuadrelTest::gaugeRepaintsOnlyVisibleChanges() {
    TGauge g;
    g.resize(359, 19);
    g.show();
    // A widget that is not on screen gets no paint events, so the count starts only once it is
    // exposed and the first paints have been processed.
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCoreApplication::processEvents();
    PaintCounter counter;
    g.installEventFilter(&counter);
    g.SetMaxValue(1'000'000);
    // The baseline, so that a repaint caused by the new maximum is not counted as progress.
    const int afterMax = counter.paints;
    // No event loop runs in here. A repaint merely scheduled with update() would stay pending, so
    // what is counted was painted immediately, which is what keeps the bar moving during a long
    // export.
    for (int i = 0; i < 1'000'000; ++i) {
        g.AddProgress(1);
    }
    QCOMPARE(g.PercentDone(), 100);
    // One repaint per whole percent (the bar grows in step with it here), at once.
    QVERIFY2(counter.paints - afterMax <= 360, qPrintable(QString::number(counter.paints)));
    // A million steps must give at least one repaint for each of the 100 percentages. The upper
    // limit of 360 is about one per pixel of the bar, far from one per step.
    QVERIFY(counter.paints - afterMax >= 100);
    g.SetMaxValue(10);  // lowering the maximum lowers the value
    QCOMPARE(g.Progress(), 10);
}

// Follows the start date box through typing, emptying, invalid text and the calendar. The end date
// box serves as the place to move the focus to, since the typed text is checked when the box is
// left.
void QuadrelTest::pickerEmptyAndInvalid() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    TDatePickerEdit* p = w->dtInicio;
    QCOMPARE(p->Date(), QDate::currentDate());
    QCOMPARE(w->dtFim->Date(), QDate::currentDate());
    const QString formato = p->Formato();
    // Builds the typed text from the box's own format, so the test holds for any order and
    // separator of the locale. The fields are replaced in a copy, and the format stays as it was
    // for the next call.
    auto texto = [&](const QString& d, const QString& m, const QString& y) {
        QString s = formato;
        return s.replace("dd", d).replace("MM", m).replace("yyyy", y);
    };

    // Typed and left: a whole day.
    w->txtUsuario->setText("12");
    p->setFocus();
    p->setText(texto("15", "03", "2013"));
    w->dtFim->setFocus();
    QTRY_COMPARE(p->Date(), QDate(2013, 3, 15));

    // Alt+Del empties: day zero.
    p->setFocus();
    QTest::keyClick(p, Qt::Key_Delete, Qt::AltModifier);
    // The empty box still returns a date, 30 December 1899, so code that reads Date() has to ask
    // IsEmpty() to know that nothing was entered.
    QCOMPARE(p->Date(), QDate(1899, 12, 30));
    QVERIFY(p->IsEmpty());
    p->SetDate(QDate(2013, 3, 15));

    // Two ways to be invalid: a complete date that does not exist, and one with the month left
    // blank.
    const QStringList ruins = {texto("31", "02", "2013"), texto("12", "  ", "2013")};
    for (const QString& ruim : ruins) {
        roteiro.vistas.clear();
        p->setFocus();
        p->setText(ruim);
        // Read before the focus moves, because the message quotes the text exactly as the box
        // displayed it, including the blanks of unfilled places.
        const QString mostrado = p->displayText();
        w->dtFim->setFocus();
        QTRY_COMPARE(roteiro.vistas.size(), 1);
        QCOMPARE(roteiro.vistas[0].tipo, Caixa::Erro);
        QCOMPARE(roteiro.vistas[0].texto, "'" + mostrado + "' is not a valid date.");
        QTRY_VERIFY(p->hasFocus());
        // The refused text does not touch the stored date, which is still the one set before the
        // loop.
        QCOMPARE(p->Date(), QDate(2013, 3, 15));
    }

    // Alt+Down opens the calendar; a click there sets the date.
    p->setFocus();
    QTest::keyClick(p, Qt::Key_Down, Qt::AltModifier);
    auto* cal = p->findChild<QCalendarWidget*>();
    QVERIFY(cal);
    QTRY_VERIFY(cal->isVisible());
    // The signal is emitted directly, since the place of a given day inside the calendar depends
    // on style and font.
    emit cal->clicked(QDate(2014, 7, 4));
    QCOMPARE(p->Date(), QDate(2014, 7, 4));
    QVERIFY(!cal->isVisible());
}

// Four visits to the same folder dialog: a typed file name, a cancel, a folder confirmed without a
// name, and a folder's name typed in. They build on each other, as each starts from the folder
// chosen before.
void QuadrelTest::folderChoice() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    entra(*w, "12", "segredo");
    QVERIFY(w->sbCaminho->isEnabled());
    QTemporaryDir dir;
    const QString arquivo = dir.path() + "/sub/saida.txt";  // need not exist
    QVERIFY(QDir(dir.path()).mkdir("sub"));

    // Answers the dialog as soon as it is up.
    QFileDialog* d = w->SaveDialog1;
    // The click that opens the dialog returns only when the dialog is closed, so the answer is
    // armed beforehand and a timer waits for the dialog to show. The timer stops before it acts;
    // otherwise it could answer a second time while the first answer is still running.
    auto responde = [d](std::function<void()> acao) {
        auto* t = new QTimer(d);
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [d, t, acao] {
            if (d->isVisible()) {
                t->stop();
                t->deleteLater();
                acao();
            }
        });
        t->start();
    };
    bool answered = false;
    responde([&] {
        auto* nome = d->findChild<QLineEdit*>("fileNameEdit");
        // Only the folder is of interest, so the dialog must not ask about overwriting a file. On
        // a surprise it is rejected first, so that the click below can return. QFAIL leaves only
        // this lambda, and the unset answered then ends the test.
        if (nome == nullptr || !d->testOption(QFileDialog::DontConfirmOverwrite)) {
            d->reject();
            QFAIL("unexpected save dialog");
        }
        nome->setText(arquivo);
        // Called by name because QFileDialog declares accept() as protected.
        QMetaObject::invokeMethod(d, "accept");
        answered = true;
    });
    QTest::mouseClick(w->sbCaminho, Qt::LeftButton);
    QVERIFY(answered);
    // This dialog on every system, never the system's own, which keeps none of these rules.
    QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
    // The file name is cut off and the folder keeps its closing separator, so a file name can be
    // appended to the text directly.
    QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(dir.path() + "/sub/"));

    // Cancelled: nothing changes.
    responde([d] { d->reject(); });
    QTest::mouseClick(w->sbCaminho, Qt::LeftButton);
    QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(dir.path() + "/sub/"));

    // A folder confirmed as it is, without any name typed; the dialog opens
    // in the folder chosen last.
    QVERIFY(QDir(dir.path()).mkpath("sub/dentro"));
    QString aberta;
    responde([&] {
        aberta = d->directory().absolutePath();
        d->setDirectory(dir.path() + "/sub/dentro");
        d->findChild<QLineEdit*>("fileNameEdit")->clear();
        QMetaObject::invokeMethod(d, "accept");
    });
    QTest::mouseClick(w->sbCaminho, Qt::LeftButton);
    // The dialog opened in the folder from the first visit, so the cancelled one in between did
    // not change it either.
    QCOMPARE(aberta, dir.path() + "/sub");
    QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(dir.path() + "/sub/dentro/"));

    // A folder's name typed in the name box is that folder, not its parent.
    responde([&] {
        d->setDirectory(dir.path());
        d->findChild<QLineEdit*>("fileNameEdit")->setText("sub");
        QMetaObject::invokeMethod(d, "accept");
    });
    QTest::mouseClick(w->sbCaminho, Qt::LeftButton);
    QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(dir.path() + "/sub/"));
}

void QuadrelTest::folderChoiceFromTheKeyboard_data() {
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificador");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
}

// The keys that open the folder dialog from the path box are tried twice: before a login, when
// nothing may open, and after it, when the dialog must open exactly once.
void QuadrelTest::folderChoiceFromTheKeyboard() {
    QFETCH(int, tecla);
    QFETCH(int, modificador);
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    QFileDialog* d = w->SaveDialog1;
    int abertas = 0;
    // The closing step is queued before the key is pressed, because the key press does not return
    // while the dialog is up. Rejecting it leaves the path as it was.
    auto abre = [&] {
        QTimer::singleShot(0, d, [&] {
            QTRY_VERIFY(d->isVisible());
            ++abertas;
            d->reject();
        });
        w->txtCaminho->setFocus();
        QTest::keyClick(w->txtCaminho, Qt::Key(tecla), Qt::KeyboardModifiers(modificador));
    };
    // Before a login the choice stays closed, as its button is disabled.
    QTimer guarda;
    // If the dialog did open here, the key press below would block for good. The guard closes it
    // and counts it, so the test fails instead of hanging.
    guarda.callOnTimeout(d, [&] {
        if (d->isVisible()) {
            ++abertas;
            d->reject();
        }
    });
    guarda.start(0);
    w->txtCaminho->setFocus();
    QTest::keyClick(w->txtCaminho, Qt::Key(tecla), Qt::KeyboardModifiers(modificador));
    QVERIFY(!d->isVisible());
    // Stopped before the login, because it would otherwise close and count the opening that is
    // wanted next.
    guarda.stop();
    QCOMPARE(abertas, 0);

    entra(*w, "12", "segredo");
    abre();
    QCOMPARE(abertas, 1);
    QCOMPARE(w->sbCaminho->focusPolicy(), Qt::NoFocus);  // the button keeps its look
}

// Escape anywhere in the window is the Cancel button; Enter presses the
// focused button.
void QuadrelTest::escapeAndEnterOnButtons() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    // Answers No, so that the window stays open for the next control in the loop.
    roteiro.resposta = [](const Caixa&) { return QMessageBox::No; };
    auto w = amb.janelaAberta();
    const QString pergunta = "Deseja cancelar a exportação dos dados?";
    for (QWidget* alvo : QList<QWidget*>{w->txtCodigo, w->dtInicio, w->cmbFilial, w->txtCaminho}) {
        roteiro.vistas.clear();
        alvo->setFocus();
        QTest::keyClick(alvo, Qt::Key_Escape);
        QCOMPARE(roteiro.textos(), QStringList{pergunta});
    }
    roteiro.vistas.clear();
    w->cmdCancelar->setFocus();
    QTest::keyClick(w->cmdCancelar, Qt::Key_Return);
    QCOMPARE(roteiro.textos(), QStringList{pergunta});

    // Enter on Export runs the export's checks.
    entra(*w, "12", "segredo");
    roteiro.vistas.clear();
    w->cmdExportar->setFocus();
    QTest::keyClick(w->cmdExportar, Qt::Key_Enter);
    // The login is done but no folder has been chosen, so the export stops at its check of the
    // path, and this single box proves that Enter pressed the button.
    QCOMPARE(roteiro.textos(), QStringList{"Caminho inválido"});
    QVERIFY(w->isVisible());
}

void QuadrelTest::rememberedCodeReplacedByTyping_data() {
    QTest::addColumn<QString>("rota");
    QTest::newRow("the login") << "login";
    QTest::newRow("Tab from the password") << "tab";
    QTest::newRow("a click after the login") << "clique";
}

// The remembered code is selected whenever the focus arrives in its box, so
// that the code typed replaces it.
void QuadrelTest::rememberedCodeReplacedByTyping() {
    QFETCH(QString, rota);
    Ambiente amb(kDb);
    // Stored before the window is made, which reads the remembered code when it starts.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tavimor", "quadrel")
        .setValue("codigo", "123");
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    QCOMPARE(w->txtCodigo->text(), QStringLiteral("123"));
    entra(*w, "12", "segredo");
    QVERIFY(w->cmdExportar->isEnabled());
    // The route "login" needs no step of its own: a successful login moves the focus to the code
    // box by itself.
    if (rota == "tab") {
        w->txtSenha->setFocus();
        QTest::keyClick(w->txtSenha, Qt::Key_Tab);
    } else if (rota == "clique") {
        w->cmbFilial->setFocus();
        // The hard case: a mouse click normally places the cursor and drops the selection, so
        // selecting on focus alone would be undone by the same click.
        QTest::mouseClick(w->txtCodigo, Qt::LeftButton, {}, QPoint(20, 10));
    }
    QTRY_VERIFY(w->txtCodigo->hasFocus());
    QTest::qWait(20);  // the selection is made once the focus event is over
    QTest::keyClicks(w->txtCodigo, "456");
    // Had the old code not been selected, the box would now hold all six digits, which its maximum
    // length allows.
    QCOMPARE(w->txtCodigo->text(), QStringLiteral("456"));
}

// Enter in the folder dialog's completer list closes the dialog; the keys
// then belong to the window again, in the folder box.
void QuadrelTest::focusBackAfterFolderDialogWithCompleterOpen() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    entra(*w, "12", "segredo");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("saida"));
    QFileDialog* d = w->SaveDialog1;
    w->txtCaminho->setText(dir.path());  // the dialog opens there
    bool listaAberta = false;
    QTimer::singleShot(0, d, [&] {
        // Whatever happens below, the dialog does not stay up.
        const auto fecha = qScopeGuard([d] {
            QTimer::singleShot(300, d, [d] {
                if (d->isVisible()) QMetaObject::invokeMethod(d, "reject");
            });
        });
        QTRY_VERIFY(d->isVisible());
        auto* nome = d->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(nome != nullptr);
        QCompleter* completer = nome->completer();
        QVERIFY(completer != nullptr);
        d->activateWindow();
        nome->setFocus();
        QTest::qWait(200);  // the folder's listing is read in the background
        QTest::keyClicks(nome, "sa");
        // Without a real desktop the list may not open from the typed keys, so it is then opened
        // by hand.
        if (!completer->popup()->isVisible()) {
            completer->complete();  // as typing does on a desktop
        }
        QTRY_VERIFY(completer->popup()->isVisible());
        listaAberta = true;
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        // Depending on where the Enter ends up, it may only take over the name from the list. The
        // dialog is then confirmed explicitly, so both ways lead to the same checks.
        if (d->isVisible()) {
            QMetaObject::invokeMethod(d, "accept");
        }
    });
    QTest::mouseClick(w->sbCaminho, Qt::LeftButton);
    QVERIFY(listaAberta);
    QVERIFY(!d->isVisible());
    // Only "sa" was typed; the rest of the folder's name came from the list.
    QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(dir.path() + "/saida/"));
    QTRY_COMPARE(QApplication::activeWindow(), w.get());
    // A completer list left open would go on taking the keys, even with the window active again.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(QApplication::focusWidget(), w->txtCaminho);
    // Keys reach the window: Escape there is its Cancel button.
    roteiro.resposta = [](const Caixa&) { return QMessageBox::No; };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(roteiro.textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
}

void QuadrelTest::cancelNoDoesNothing() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    roteiro.resposta = [](const Caixa&) { return QMessageBox::No; };
    auto w = amb.janelaAberta();
    // The click has to happen inside the event loop, because the point is whether the loop goes on
    // after the answer.
    QTimer::singleShot(0, [&] { w->cmdCancelar->click(); });
    // The code 7 can only come from this timer. If the answer No ended the program, exec() would
    // return sooner and with another code.
    QTimer::singleShot(100, [] { QCoreApplication::exit(7); });
    QCOMPARE(QApplication::exec(), 7);
    QCOMPARE(roteiro.textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
    QCOMPARE(roteiro.vistas[0].tipo, Caixa::Pergunta);
    QVERIFY(w->isVisible());
}

void QuadrelTest::idleQuestionAnswersNoToAStrayKey_data() {
    QTest::addColumn<QString>("pergunta");
    QTest::addColumn<int>("resposta");
    // Two ways to raise the question times two keys to answer it make four rows.
    for (const char* pergunta : {"Escape in the window", "Enter on Cancelar"}) {
        for (const auto& [nome, tecla] :
             {std::pair{"Escape", Qt::Key_Escape}, std::pair{"Enter", Qt::Key_Return}}) {
            QTest::addRow("%s, then %s", pergunta, nome) << QString(pergunta) << int(tecla);
        }
    }
}

// The real box, as a desktop shows it: one key that was meant for something
// else asks, a second one answers, and neither ends the program.
void QuadrelTest::idleQuestionAnswersNoToAStrayKey() {
    QFETCH(QString, pergunta);
    QFETCH(int, resposta);
    Ambiente amb(kDb);
    // No Roteiro here, so the real message box opens and its buttons and keys are the ones tested.
    auto w = amb.janelaAberta();
    QString texto;
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    QTimer caixa;
    caixa.setInterval(10);
    // Looks for the box every 10 ms, since exec() of the box blocks the code that opened it. A
    // filled texto marks that the box has been answered, so the key is sent once.
    connect(&caixa, &QTimer::timeout, w.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !texto.isEmpty()) return;
        texto = box->text();
        // Read before the key is sent, because the key closes the box. Enter presses the default
        // button and Escape the escape button, so both have to be No for a stray key to do no
        // harm.
        padrao = box->standardButton(box->defaultButton());
        escape = box->standardButton(box->escapeButton());
        QTest::keyClick(box, static_cast<Qt::Key>(resposta));
    });
    caixa.start();
    QTimer::singleShot(0, w.get(), [&] {
        if (pergunta.startsWith("Escape")) {
            w->txtCodigo->setFocus();
            QTest::keyClick(w->txtCodigo, Qt::Key_Escape);
        } else {
            w->cmdCancelar->setFocus();
            QTest::keyClick(w->cmdCancelar, Qt::Key_Return);
        }
    });
    QTimer::singleShot(500, w.get(), [] { QCoreApplication::exit(7); });
    QCOMPARE(QApplication::exec(), 7);
    QCOMPARE(texto, QString("Deseja cancelar a exportação dos dados?"));
    QCOMPARE(padrao, QMessageBox::No);
    QCOMPARE(escape, QMessageBox::No);
    QVERIFY(w->isVisible());
    // The second key closed the box for good; no further question came up behind it.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void QuadrelTest::cancelYesWhileIdleEndsTheLoop() {
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    QTimer::singleShot(0, [&] { w->cmdCancelar->click(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });  // safety net
    // A normal end returns 0, while 7 would mean that the program was still running when the timer
    // fired.
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(roteiro.textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
}

void QuadrelTest::cancelAsksOnlyItsQuestion_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<QString>("foco");
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<bool>("dataPelaMetade");
    const struct {
        const char* nome;
        const char* foco;
        const char* usuario;
        bool dataPelaMetade;
    } casos[] = {
        {"user box empty", "txtUsuario", "", false},
        {"user box filled", "txtUsuario", "12", false},
        {"in the password box, user box empty", "txtSenha", "", false},
        {"start date half typed", "dtInicio", "12", true},
    };
    // Three ways to leave times four states of the window give twelve rows. The states are ones
    // where leaving a box could bring up its own message.
    for (const char* como : {"click", "Escape", "close"}) {
        for (const auto& c : casos) {
            QTest::addRow("%s, %s", como, c.nome)
                << QString(como) << QString(c.foco) << QString(c.usuario) << c.dataPelaMetade;
        }
    }
}

// On a desktop, with the window active and the focus moving on the click: the
// box left gives up its check, the question is the only box (none when the
// window closes), and Yes ends the program.
void QuadrelTest::cancelAsksOnlyItsQuestion() {
    QFETCH(QString, como);
    QFETCH(QString, foco);
    QFETCH(QString, usuario);
    QFETCH(bool, dataPelaMetade);
    Ambiente amb(kDb);
    Roteiro roteiro;
    // A real box runs the event loop while it waits for the answer.
    roteiro.resposta = [](const Caixa& c) {
        QTest::qWait(50);
        // A box other than the question is answered too, so that an unwanted one does not block
        // the test but shows up in the recorded texts.
        return c.tipo == Caixa::Pergunta ? QMessageBox::Yes : QMessageBox::Ok;
    };
    auto w = amb.janelaAberta();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* campo = w->findChild<QLineEdit*>(foco);
    QVERIFY(campo != nullptr);
    // Filled while the focus gets there, so that leaving it asks nothing.
    w->txtUsuario->setText("12");
    campo->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(campo->hasFocus());
    // The checks of that focus change are over: they are queued behind it, and
    // this mark behind them (however long each takes).
    bool passados = false;
    // The inner timer is queued only when the outer one runs, so the mark comes after the checks
    // already waiting and after anything those queue in turn.
    QTimer::singleShot(0, w.get(),
                       [&] { QTimer::singleShot(0, w.get(), [&] { passados = true; }); });
    QTRY_VERIFY(passados);
    // Set by code, which moves no focus, so the box reaches its invalid state without a check
    // being triggered yet.
    w->txtUsuario->setText(usuario);
    if (dataPelaMetade) {
        QString t = w->dtInicio->Formato();
        // Only the day is filled in: with dd/MM/yyyy the text is "12/  /yyyy", which is no date
        // and would raise the error box if the box were left normally.
        w->dtInicio->setText(t.replace("dd", "12").replace("MM", "  "));
    }
    // Queued so that it runs inside exec() below; an exit requested before the loop starts would
    // have no effect.
    QTimer::singleShot(0, w.get(), [&] {
        if (como == "click") {
            QTest::mouseClick(w->cmdCancelar, Qt::LeftButton);
        } else if (como == "Escape") {
            QTest::keyClick(campo, Qt::Key_Escape);
        } else {
            w->close();
        }
    });
    // Safety net only: far beyond any machine's time for this.
    QTimer::singleShot(60000, w.get(), [] { QCoreApplication::exit(7); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(roteiro.textos(), como == "close"
                                   ? QStringList{}
                                   : QStringList{"Deseja cancelar a exportação dos dados?"});
    // Cancelling skips the check of the half typed date, and that text is not taken over either.
    QCOMPARE(w->dtInicio->Date(), QDate::currentDate());
}

// A full stop is added only where the text lacks an ending: "abc" and "x/" get one, while a text
// that ends in '.', '!' or ')' stays as it is. An empty text stays empty and does not become a
// lone dot.
void QuadrelTest::errorBoxText() {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"abc", "abc."},  {"abc.", "abc."}, {"", ""}, {"(chmod 600)", "(chmod 600)"},
                 {"fim!", "fim!"}, {"x/", "x/."}};
    for (const auto& c : cases) {
        QCOMPARE(Mensagens::TextoErro(c.in), QString(c.out));
    }
}

void QuadrelTest::standardButtonsInPortuguese() {
    QTranslator tradutor;
    QVERIFY(CarregaTraducoes(tradutor, QLocale(QLocale::Portuguese, QLocale::Brazil)));
    QMessageBox box(QMessageBox::Information, "Atenção", "?", QMessageBox::Yes | QMessageBox::No);
    // The '&' marks the shortcut letter, and its place depends on the translation, so it is
    // removed before comparing.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Sim"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Não"));
    // Taken out again so that the tests after this one do not run with translated texts.
    QCoreApplication::removeTranslator(&tradutor);
}

// What the program loads at start; ctest runs this once more under
// LANG=en_US.UTF-8 (janela_test_en_US).
void QuadrelTest::standardButtonsInPortugueseWhateverTheDesktop() {
    // Written to the log because the test runs under several languages, and a failure has to be
    // matched to one of them.
    qInfo("desktop language: %s", qPrintable(QLocale::system().name()));
    QTranslator tradutor;
    QVERIFY(CarregaTraducoesDoPrograma(tradutor));
    QMessageBox box(QMessageBox::Information, "Atenção", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Open);
    const struct {
        QMessageBox::StandardButton botao;
        const char* texto;
    } cases[] = {{QMessageBox::Yes, "Sim"},
                 {QMessageBox::No, "Não"},
                 {QMessageBox::Cancel, "Cancelar"},
                 {QMessageBox::Open, "Abrir"}};
    for (const auto& c : cases) {
        QCOMPARE(box.button(c.botao)->text().remove('&'), QString::fromUtf8(c.texto));
    }
    QCoreApplication::removeTranslator(&tradutor);
}

// ctest runs this once more under LANG=C.UTF-8 (janela_test_C), a fresh
// root shell's language.
void QuadrelTest::datesAndCalendarInPortugueseWhateverTheDesktop() {
    qInfo("desktop language: %s", qPrintable(QLocale::system().name()));
    // Comes before the window is built, so that the date boxes and the calendar are created with
    // the program's locale.
    UsaLocalDoPrograma();  // as the program starts
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    const QDate hoje = QDate::currentDate();
    QCOMPARE(w->dtInicio->Formato(), QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(w->dtInicio->text(), hoje.toString("dd/MM/yyyy"));
    QCOMPARE(w->dtFim->text(), hoje.toString("dd/MM/yyyy"));

    w->dtInicio->setFocus();
    QTest::keyClick(w->dtInicio, Qt::Key_Down, Qt::AltModifier);
    auto* calendario = w->dtInicio->findChild<QCalendarWidget*>();
    QVERIFY(calendario != nullptr);
    QTRY_VERIFY(calendario->isVisible());
    const char* const meses[] = {"janeiro",  "fevereiro", "março",    "abril",
                                 "maio",     "junho",     "julho",    "agosto",
                                 "setembro", "outubro",   "novembro", "dezembro"};
    // The name is the one Qt itself gives to the month button inside its calendar.
    auto* mes = calendario->findChild<QToolButton*>("qt_calendar_monthbutton");
    QVERIFY(mes != nullptr);
    // month() counts from 1 and the array from 0, so July, 7, is found at index 6. Both sides are
    // compared in lower case, since the capital letter is left to Qt's locale data.
    QCOMPARE(mes->text().toLower(), QString::fromUtf8(meses[hoje.month() - 1]));
    // The days' headings too: Sunday first, in Portuguese.
    QCOMPARE(calendario->locale().language(), QLocale::Portuguese);
    // Qt numbers the days from Monday as 1, so Sunday is 7.
    QCOMPARE(calendario->locale().dayName(7, QLocale::LongFormat).toLower(), QString("domingo"));
    QTest::keyClick(calendario, Qt::Key_Escape);
    QTRY_VERIFY(!calendario->isVisible());
}

// Each column of the folder dialog shows its heading and its values whole, at
// the size the dialog opens with.
void QuadrelTest::folderDialogColumnsReadable() {
    UsaLocalDoPrograma();
    QTranslator tradutor;
    QVERIFY(CarregaTraducoesDoPrograma(tradutor));
    // A guard instead of a last line, because a failing check returns early and the translations
    // would stay for the next test.
    const auto semTraducao = qScopeGuard([&] { QCoreApplication::removeTranslator(&tradutor); });
    Ambiente amb(kDb);
    Roteiro roteiro;
    auto w = amb.janelaAberta();
    QTemporaryDir pasta;
    // A long name and a file with some content, so that the name and size columns have real values
    // to fit.
    QFile f(pasta.path() + "/movimento de dezembro.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    QVERIFY(QDir(pasta.path()).mkdir("subpasta"));
    w->SaveDialog1->setDirectory(pasta.path());
    // open() returns at once, unlike exec(), so the test can go on to measure the dialog while it
    // is up.
    w->SaveDialog1->open();
    QVERIFY(QTest::qWaitForWindowExposed(w->SaveDialog1));
    // Declared after the window, so it runs before the window is destroyed and also before the
    // translations are removed.
    const auto fecha = qScopeGuard([&] { w->SaveDialog1->reject(); });
    auto* vista = w->SaveDialog1->findChild<QTreeView*>("treeView");
    QVERIFY(vista != nullptr);
    // The folder at least; the file too, as a rule, read in the background.
    QTRY_VERIFY(vista->model()->rowCount(vista->rootIndex()) >= 1);
    QTest::qWait(200);  // the columns follow what was read
    const QHeaderView* cabecalho = vista->header();
    QVERIFY(cabecalho->count() >= 4);
    // For each visible column the width needed is the larger of its heading and its widest cell,
    // each with its margins, and the actual width must not be less.
    for (int c = 0; c < cabecalho->count(); ++c) {
        if (cabecalho->isSectionHidden(c)) continue;
        const QString titulo = vista->model()->headerData(c, Qt::Horizontal).toString();
        const int largura = cabecalho->sectionSize(c);
        // The style's own margins around a heading and a cell's text.
        const int margemTitulo = 2 * vista->style()->pixelMetric(QStyle::PM_HeaderMargin);
        // Qt's styles leave the focus frame margin plus one pixel on each side of a cell's text: a
        // margin of 2 gives 2 * (2 + 1) = 6 pixels.
        const int margemTexto =
            2 * (vista->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vista) + 1);
        int precisa = cabecalho->fontMetrics().horizontalAdvance(titulo) + margemTitulo;
        for (int linha = 0; linha < vista->model()->rowCount(vista->rootIndex()); ++linha) {
            const QModelIndex i = vista->model()->index(linha, c, vista->rootIndex());
            // The name comes after its icon.
            const int texto = vista->fontMetrics().horizontalAdvance(i.data().toString()) +
                              margemTexto + (c == 0 ? vista->iconSize().width() + 4 : 0);
            precisa = std::max(precisa, texto);
        }
        // On failure the message shows the heading, the actual width and the width needed.
        QVERIFY2(largura >= precisa,
                 qPrintable(QString("%1: %2 < %3").arg(titulo).arg(largura).arg(precisa)));
    }
    // The columns together must also fit into the view, or the last ones could be reached only by
    // scrolling sideways. Without this, simply making each column very wide would pass the check
    // above.
    QVERIFY2(
        cabecalho->length() <= vista->viewport()->width(),
        qPrintable(QString("%1 > %2").arg(cabecalho->length()).arg(vista->viewport()->width())));
}

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(QuadrelTest)
#include "QuadrelTest.moc"
