// A stack places its views one after another at the length they ask for, but none past its own
// end: the last one in a short stack gets what is left.
#include "ui/kit/KitApplication.h"
#include "ui/kit/table/StackView.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

class StackViews : public test::KitTest {};

// Asks for a fixed length.
class Asking : public QWidget {
public:
    Asking(int length, QWidget* parent) : QWidget(parent), length_(length) {}
    QSize sizeHint() const override { return QSize(length_, 20); }

private:
    int length_;
};

TEST_F(StackViews, TheLastViewOfAShortStackGetsWhatIsLeft)
{
    struct Case {
        int stackWidth;
        int secondWidth;
    };
    // An icon of 20 and a text of 57 with 2 between them: whole in 100, 52 in 74, nothing in 20.
    for (const Case c : {Case{100, 57}, Case{74, 52}, Case{20, 0}}) {
        SCOPED_TRACE(c.stackWidth);
        StackView stack;
        stack.setSpacing(2);
        auto* icon = new Asking(20, &stack);
        auto* text = new Asking(57, &stack);
        stack.addView(icon, StackView::Gravity::leading);
        stack.addView(text, StackView::Gravity::leading);
        stack.resize(c.stackWidth, 30);
        stack.show();
        EXPECT_EQ(icon->geometry().width(), 20);
        EXPECT_EQ(text->geometry().width(), c.secondWidth);
        if (text->width() > 0) {
            EXPECT_LE(text->geometry().right(), stack.width() - 1);
        }
    }
}

}  // namespace
