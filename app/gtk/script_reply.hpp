#pragma once

// The answer of one page call, sent back through the script message reply on the main thread whichever
// thread answers.

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

#include "app/app.hpp"

namespace brondal::gtk {

class ScriptReply final : public app::Reply {
  public:
    // Takes a reference of both.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~ScriptReply() override;
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    void resolve(std::string json) override;
    void reject(std::string text) override;

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_ = false;
};

}  // namespace brondal::gtk
