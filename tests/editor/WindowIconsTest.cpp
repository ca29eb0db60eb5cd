#include "platform/WindowIcons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// The window icon and the installed icon files are one picture: at every
// installed size the program shows exactly the PNG that the desktop shows.
TEST(ProgramIcon, IsTheInstalledIconAtEverySize)
{
    const QIcon icon = programIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : kProgramIconSizes) {
        const QString file =
            QStringLiteral(BRACKWEN_RENDERED_ICON_DIR "/%1x%1/apps/brackwen.png").arg(side);
        const QImage installed(file);
        ASSERT_FALSE(installed.isNull()) << "no icon file " << file.toStdString();
        const QImage shown =
            icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), QSize(side, side));
        EXPECT_EQ(shown, installed.convertToFormat(QImage::Format_ARGB32)) << side << " px";
        // A drawn picture, not an empty square: the tile is opaque in the middle
        // and the corners are rounded off.
        EXPECT_EQ(qAlpha(shown.pixel(side / 2, side / 2)), 255) << side << " px";
        EXPECT_LT(qAlpha(shown.pixel(0, 0)), 32) << side << " px";
    }
}

} // namespace
