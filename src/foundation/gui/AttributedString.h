// Styled text: runs of text, each with its attributes, and the conversion to a QTextDocument for
// the views that show it.
#pragma once

#include "foundation/gui/TextAttributes.h"

#include <QtCore/QString>

#include <memory>
#include <vector>

class QTextDocument;

namespace quiven {

class AttributedString {
public:
    struct Run {
        QString text;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(QString text, TextAttributes attributes = {});

    const std::vector<Run>& runs() const { return runs_; }
    QString string() const;
    bool isEmpty() const { return string().isEmpty(); }

    void append(const AttributedString& other);
    // Over the whole length: replaces every run's paragraph style, or sets its link.
    void setParagraphStyle(const ParagraphStyle& style);
    void setLink(const QString& destination);

    // One block per line; a block takes the paragraph style of its first run. Fonts through
    // QuivenFont (needs a QGuiApplication); text in the system text colour sets no colour, so it
    // takes the showing widget's.
    std::unique_ptr<QTextDocument> toTextDocument() const;

private:
    std::vector<Run> runs_;
};

}  // namespace quiven
