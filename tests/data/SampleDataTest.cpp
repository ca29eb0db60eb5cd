#include "data/RecordSet.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

// The committed sample data makes a database the program opens, with the
// variety it is meant to show.
TEST(SampleDataTest, BuildsAVariedAccountDatabase)
{
    QFile script(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../data/sample-accounts.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << qPrintable(script.fileName());
    test::TestDatabase file;
    file.open()->executeScript(QString::fromUtf8(script.readAll()));

    RecordSet rs;
    rs.open(file.open());
    EXPECT_GE(rs.recordCount(), 30);
    QSet<qlonglong> statuses;
    QSet<qlonglong> levels;
    bool apostrophe = false;
    bool nullColumn = false;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        statuses.insert(rs.value(u"ustatus").toLongLong());
        levels.insert(rs.value(u"plevel").toLongLong());
        apostrophe = apostrophe || rs.value(u"Username").toString().contains(u'\'');
        nullColumn = nullColumn || rs.isNull(u"LastConnectDate") || rs.isNull(u"Email");
    }
    EXPECT_EQ(statuses.size(), 16);
    EXPECT_GE(levels.size(), 6);
    EXPECT_TRUE(apostrophe);
    EXPECT_TRUE(nullColumn);
}

} // namespace
} // namespace brackwen
