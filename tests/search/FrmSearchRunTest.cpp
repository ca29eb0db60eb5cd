/*
 * Drives FrmSearch as a user would, typing into and clicking its named controls. It checks what
 * the dialog says through ScriptedDialogService and where it leaves the browser and results of a
 * SearchDatabase. Find runs the chosen search, reports the hit count and, when there are hits,
 * hides the dialog and shows the first one. Find Next steps through the hits and leaves the dialog
 * shown. Refused choices, failed stores, deleted hits and a released results source each leave one
 * message. A cancelled search leaves none, and each case leaves the sources where the test expects
 * them.
 */
#include "query/QueryBuilder.h"
#include "search/FrmSearch.h"
#include "support/ProgressCanceller.h"
#include "support/ScriptedDialogService.h"
#include "support/SearchDatabase.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;
using QB = QueryBuilder;
using Message = ScriptedDialogService::Message;

namespace brackwen::test {

// Found by argument-dependent lookup from the comparisons of message lists.
static bool operator==(const Message& a, const Message& b)
{
    // Messages compare by text, style and title, so tests can compare whole lists with EXPECT_EQ.
    return a.text == b.text && a.style == b.style && a.title == b.title;
}

// Prints a message as its quoted text, its style, and its title or "<no title>" when it has none.
static void PrintTo(const Message& m, std::ostream* os)
{
    *os << '"' << m.text.toStdString() << "\" " << m.style << " "
        << m.title.value_or(QStringLiteral("<no title>")).toStdString();
}

} // namespace brackwen::test

namespace {

// A message raised under the program's title with style 64.
Message programMessage(const QString& text)
{
    return {text, 64, kProgramTitle};
}

// The dialog, shown, on five accounts; more than 100 hours: alice, bob, carol.
class SearchDialog : public ::testing::Test
{
protected:
    // Records each message instead of showing it. It is declared first so it is built before the
    // dialog that uses it.
    ScriptedDialogService m_dialogs;
    // Five accounts in this table order. With no search run, the browser is on alice, the first
    // row.
    SearchDatabase m_db{{
        {"alice", "alice@a.org", 1, 150, {}},
        {"erin", "erin@e.org", 0, 20, {}},
        {"bob", "bob@b.org", 3, 300, {}},
        {"dave", "dave@d.org", 8, 50, {}},
        {"carol", "carol@c.org", 2, 200, {}},
    }};
    std::unique_ptr<FrmSearch> m_dialog =
        std::make_unique<FrmSearch>(m_dialogs, m_db.browser(), m_db.results());

    // Each test starts with the dialog shown.
    void SetUp() override { m_dialog->show(); }

    // Finds a control by object name. A missing name is reported with that name, and null is
    // returned.
    template <typename T> T* control(const char* name)
    {
        T* widget = m_dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Sets every choice. The list indexes are the QueryBuilder values, so each list must hold its
    // entries in that order.
    void choose(const QString& keyword, int method, bool alike, int sort, bool descending)
    {
        control<QLineEdit>("Txtkeyword")->setText(keyword);
        control<QComboBox>("cbomethod")->setCurrentIndex(method);
        control<QRadioButton>(alike ? "optalike" : "optprecise")->click();
        control<QComboBox>("cbosort")->setCurrentIndex(sort);
        control<QRadioButton>(descending ? "optdesc" : "optinc")->click();
    }
    void click(const char* name) { control<QPushButton>(name)->click(); }
    std::vector<Message> messages() const { return m_dialogs.messages(); }
};

TEST_F(SearchDialog, FindReportsTheHitsHidesAndShowsTheFirst)
{
    choose("100", QB::TotalConnectTimeGreater, false, QB::ByName, true);
    click("cmdfind");
    // Three hits give one message with the count, hide the dialog and put the browser on carol,
    // first by name downwards.
    EXPECT_EQ(messages(), std::vector{programMessage("3 Record(s) Found in the Last Search")});
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_db.browserName(), "carol");
}

TEST_F(SearchDialog, OneHitIsCountedAsOne)
{
    // A precise name search ignores case, so ERIN finds erin.
    choose("ERIN", QB::Name, false, QB::Normal, false);
    click("cmdfind");
    EXPECT_EQ(messages(), std::vector{programMessage("1 Record(s) Found in the Last Search")});
    EXPECT_EQ(m_db.browserName(), "erin");
}

TEST_F(SearchDialog, NoHitStaysShownAndMovesNothing)
{
    choose("zed", QB::Name, true, QB::Normal, false);
    click("cmdfind");
    // With no hits the dialog stays open for another try, and the browser stays on alice.
    EXPECT_EQ(messages(), std::vector{programMessage("No Result Found")});
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_db.browserName(), "alice");

    // The next search works on the same database as usual.
    choose("o", QB::Name, true, QB::ByName, false);
    click("cmdfind");
    EXPECT_EQ(messages().back(), programMessage("2 Record(s) Found in the Last Search"));
    EXPECT_EQ(m_db.browserName(), "bob");
}

// One set of refused choices and the only message the dialog may give for it.
struct Refusal
{
    const char* keyword;
    int method;
    Message message;
};

// QStringList::value returns the fallback for an out-of-range index, so method -1 prints "no
// method".
void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << '"' << c.keyword << "\" by "
        << QueryBuilder::methodEntries()
               .value(c.method, c.method < 0 ? QStringLiteral("no method")
                                             : QStringLiteral("method %1").arg(c.method))
               .toStdString();
}

class SearchDialogRefusal : public SearchDialog, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(SearchDialogRefusal, SaysWhyAndRunsNoQuery)
{
    // One Find Next before any search moves the results and browser from alice to erin, and the
    // refusal must keep that state.
    click("CmdFindNext");
    ASSERT_EQ(m_db.resultName(), "erin");
    m_dialogs.clear();

    choose(QString::fromUtf8(GetParam().keyword), GetParam().method, false, QB::ByName, true);
    click("cmdfind");
    // Only the refusal is said, and the dialog stays open. The results still hold all five
    // accounts on erin, so no query ran.
    EXPECT_EQ(messages(), std::vector{GetParam().message});
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_db.resultName(), "erin");
    EXPECT_EQ(m_db.results().recordset().recordCount(), 5);
    EXPECT_EQ(m_db.browserName(), "erin");
}

// A missing method gives a message with no title. A connect time method refuses a keyword that is
// not a number, including an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchDialogRefusal,
    ::testing::Values(
        Refusal{"bob", -1, {"Please Select a searching method.", 64, std::nullopt}},
        Refusal{"abc", QB::TotalConnectTimeGreater,
                programMessage("A search by total connect time needs a number as its keyword.")},
        Refusal{"", QB::TotalConnectTimeLess,
                programMessage("A search by total connect time needs a number as its keyword.")}));

TEST_F(SearchDialog, AListTypedOverCountsAsNoChoice)
{
    choose("bob", QB::Name, false, QB::Normal, false);
    // Typing over the method list leaves no entry selected, which counts as no method.
    control<QComboBox>("cbomethod")->setEditText("Name?");
    click("cmdfind");
    EXPECT_EQ(messages(), (std::vector<Message>{{"Please Select a searching method.", 64, {}}}));

    // A typed-over sort list sorts by nothing: Desc is left out.
    EXPECT_EQ(m_dialog->choices().method, -1);
    control<QComboBox>("cbosort")->setCurrentIndex(QB::ByName);
    control<QComboBox>("cbosort")->setEditText("By Nam");
    EXPECT_EQ(m_dialog->choices().sort, -1);
}

TEST_F(SearchDialog, FindNextStepsThroughTheHitsAndStaysShown)
{
    choose("100", QB::TotalConnectTimeGreater, false, QB::ByName, true);
    click("cmdfind");
    // Find hid the dialog, so it is shown again to click Find Next.
    m_dialog->show();
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        click("CmdFindNext");
        shown << m_db.browserName();
    }
    // The hits are carol, bob, alice, and Find showed carol. Four steps then show bob and alice,
    // wrap to carol and bob, and add no message.
    EXPECT_EQ(shown, QStringList({"bob", "alice", "carol", "bob"}));
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->choices().keyword, "100");
}

TEST_F(SearchDialog, FindNextWithoutHitsSaysSo)
{
    choose("zed", QB::Email, false, QB::Normal, false);
    click("cmdfind");
    m_dialogs.clear();
    // Zero hits and closed results give different messages, and the browser stays on alice.
    click("CmdFindNext");
    EXPECT_EQ(messages(),
              std::vector{programMessage("The last search found no accounts to step through.")});
    EXPECT_EQ(m_db.browserName(), "alice");

    m_db.results().recordset().close();
    m_dialogs.clear();
    click("CmdFindNext");
    EXPECT_EQ(messages(),
              std::vector{programMessage("There are no search results to step through.")});
}

// Cancel in the progress of a search: nothing is said, the dialog stays, and
// the results and the browser stay where the last search left them.
TEST_F(SearchDialog, ACancelledSearchLeavesTheLastResults)
{
    choose("100", QB::TotalConnectTimeGreater, false, QB::ByName, true);
    click("cmdfind");
    m_dialog->show();
    click("CmdFindNext");
    ASSERT_EQ(m_db.browserName(), "bob");
    m_dialogs.clear();

    choose("o", QB::Name, true, QB::Normal, false);
    // The canceller stops the progress of the next search, and the test checks below that it did.
    ProgressCanceller canceller;
    click("cmdfind");

    EXPECT_TRUE(canceller.cancelled());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(m_dialog->isVisible());
    // The results keep the earlier three hits with bob current, so Find Next still goes on to
    // alice.
    EXPECT_EQ(m_db.resultName(), "bob");
    EXPECT_EQ(m_db.results().recordset().recordCount(), 3);
    EXPECT_EQ(m_db.browserName(), "bob");
    click("CmdFindNext");
    EXPECT_EQ(m_db.browserName(), "alice");
}

TEST_F(SearchDialog, CancelKeepsTheValuesAndTheResults)
{
    // Sorted by connect time downwards, the hits are bob 300, carol 200 and alice 150. Find shows
    // bob and Find Next shows carol.
    choose("100", QB::TotalConnectTimeGreater, true, QB::ByTotalConnectTime, true);
    click("cmdfind");
    m_dialog->show();
    click("CmdFindNext");
    // Cancel only hides the dialog. Shown again, it keeps every choice, and the results are still
    // on carol, so Find Next goes to alice.
    click("cmdcancel");
    EXPECT_FALSE(m_dialog->isVisible());
    m_dialog->show();

    const SearchChoices choices = m_dialog->choices();
    EXPECT_EQ(choices.keyword, "100");
    EXPECT_EQ(choices.method, QB::TotalConnectTimeGreater);
    EXPECT_TRUE(choices.alike);
    EXPECT_EQ(choices.sort, QB::ByTotalConnectTime);
    EXPECT_TRUE(choices.descending);
    EXPECT_EQ(m_db.resultName(), "carol");
    click("CmdFindNext");
    EXPECT_EQ(m_db.browserName(), "alice");
}

TEST_F(SearchDialog, AFailedStoreIsShownAndTheBrowserStaysOnTheEditedAccount)
{
    RecordSet& browser = m_db.browser().recordset();
    // The browser is moved to erin and given a connect time that cannot be stored.
    browser.find(QStringLiteral("ID = %1").arg(m_db.idOf("erin")));
    browser.setValue(u"TotalConnectTime", QStringLiteral("lots"));

    choose("bob", QB::Name, false, QB::Normal, false);
    click("cmdfind");
    // The count is still said, followed by the failure to show the hit in style 16. The browser
    // stays on erin with the edit pending.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], programMessage("1 Record(s) Found in the Last Search"));
    EXPECT_EQ(messages()[1].style, 16);
    EXPECT_TRUE(messages()[1].text.startsWith("The account found could not be shown:\r\n"));
    EXPECT_EQ(m_db.browserName(), "erin");
    EXPECT_TRUE(browser.hasPendingEdits());

    m_dialogs.clear();
    // Find Next has to store the same edit and fails the same way, with a single message.
    click("CmdFindNext");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].style, 16);
    EXPECT_EQ(m_db.browserName(), "erin");
}

TEST_F(SearchDialog, ADeletedHitIsReported)
{
    choose("100", QB::TotalConnectTimeGreater, false, QB::ByName, true);
    click("cmdfind");
    m_db.browser().recordset().deleteCurrent(); // carol, shown by the search
    m_dialogs.clear();
    // The first two steps show bob and alice. The third reaches carol's deleted row, gives the
    // only message, and leaves the browser on alice.
    click("CmdFindNext");
    click("CmdFindNext");
    click("CmdFindNext");
    EXPECT_EQ(messages(),
              std::vector{programMessage("The account found is no longer in the database.")});
    EXPECT_EQ(m_db.browserName(), "alice");
}

TEST_F(SearchDialog, AResultsSourceWithoutDatabaseIsReported)
{
    // Releasing the results recordset leaves the search without a database. The error is shown in
    // style 16 under the program title, and the dialog stays open.
    m_db.results().recordset().release();
    choose("bob", QB::Name, false, QB::Normal, false);
    click("cmdfind");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].style, 16);
    EXPECT_EQ(messages()[0].title, kProgramTitle);
    EXPECT_TRUE(messages()[0].text.startsWith("The search could not be run:\r\n"));
    EXPECT_TRUE(m_dialog->isVisible());
}

} // namespace
