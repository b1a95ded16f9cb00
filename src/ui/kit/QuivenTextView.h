// A styled text shown read-only in a bordered, vertically scrolling box. Setting a text equal to
// the one shown (characters and formats) changes nothing, so the user's selection and scroll
// position stay; a different text replaces it and keeps the selection, cut back to the new
// text's end. The text can be selected and copied, never edited. Colours the text sets itself
// are shown adapted to the dark appearance. Main thread only.
#pragma once

#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QTextEdit>

namespace quiven {

class QuivenTextView : public QTextEdit {
public:
    explicit QuivenTextView(const QTextDocumentFragment& attributedText = {}, QWidget* parent = nullptr);

    void setAttributedText(const QTextDocumentFragment& attributedText);
    // The text as it was given.
    const QTextDocumentFragment& attributedText() const { return attributedText_; }

private:
    void replaceText(const QTextDocumentFragment& attributedText);

    QTextDocumentFragment attributedText_;
};

}  // namespace quiven
