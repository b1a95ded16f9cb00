// An open panel the test answers: it keeps what it was given, counts its openings and ends
// when told to.
#pragma once

#include "ui/kit/FilePickerService.h"

#include <functional>
#include <memory>
#include <optional>

namespace quiven::test {

struct AnsweringOpenPanel : OpenPanel {
    struct Record {
        std::optional<Options> options;
        std::function<void(Response, QList<QUrl>)> done;
        int opened = 0;
        bool destroyed = false;
    };
    explicit AnsweringOpenPanel(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    ~AnsweringOpenPanel() override { record_->destroyed = true; }
    void begin(const Options& options, std::function<void(Response, QList<QUrl>)> done) override
    {
        ++record_->opened;
        record_->options = options;
        record_->done = std::move(done);
    }
    std::shared_ptr<Record> record_;
};

}  // namespace quiven::test
