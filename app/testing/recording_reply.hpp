#pragma once

// Replies for tests: each keeps its answers in a shared book, so a test sees every answer of every call,
// also a second answer to one call, which must never happen.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "common/locked.hpp"

namespace brondal::app::testing {

struct ReplyAnswer {
    int call = 0;
    bool resolved = false;
    std::string text;  // the JSON of a result, or the error text
};

class ReplyBook {
  public:
    // A message for `name` with the JSON text `arguments`, answering into this book as call `call`.
    CommandMessage message(std::string name, std::string arguments = "{}", int call = 0) {
        return {std::move(name), std::move(arguments), reply(call)};
    }
    CommandMessage bytes_message(std::string name, std::vector<std::uint8_t> bytes, int call = 0) {
        return {std::move(name), std::move(bytes), reply(call)};
    }

    std::vector<ReplyAnswer> answers() { return *answers_->lock(); }

  private:
    class Reply final : public app::Reply {
      public:
        Reply(std::shared_ptr<Locked<std::vector<ReplyAnswer>>> answers, int call)
            : answers_(std::move(answers)), call_(call) {}
        void resolve(std::string json) override {
            answers_->lock()->push_back({call_, true, std::move(json)});
        }
        void reject(std::string text) override {
            answers_->lock()->push_back({call_, false, std::move(text)});
        }

      private:
        std::shared_ptr<Locked<std::vector<ReplyAnswer>>> answers_;
        int call_;
    };

    std::unique_ptr<app::Reply> reply(int call) { return std::make_unique<Reply>(answers_, call); }

    std::shared_ptr<Locked<std::vector<ReplyAnswer>>> answers_ =
        std::make_shared<Locked<std::vector<ReplyAnswer>>>();
};

}  // namespace brondal::app::testing
