#include "session/ai_job.hpp"

#include <exception>

#include "ai/tips.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace velmora::session {

namespace {

AiResult failure(const AiJob& job, std::string text) {
    AiResult r;
    r.id = job.id;
    r.kind = job.kind;
    r.game = job.game;
    r.question = job.question;
    r.text = std::move(text);
    r.level = "critical";
    r.source = "error";
    return r;
}

}  // namespace

AiResult run_ai_job(AiPort& client, const AiJob& job) {
    try {
        ai::AutoRequest args;
        args.event = job.event ? &*job.event : nullptr;
        args.snapshot = job.snapshot ? &*job.snapshot : nullptr;
        args.lang = job.lang;
        args.prefer_local = job.prefer_local;
        args.question = job.question;
        auto [text, source] = client.generate_auto(job.prompt, args);
        // The source label in brackets leads the answer; the offline analyser
        // already starts its texts with that same tag, which is not doubled.
        const std::string tag = "[" + source + "] ";
        std::string body = common::starts_with(text, tag) ? text : tag + text;
        AiResult r;
        r.id = job.id;
        r.kind = job.kind;
        r.game = job.game;
        r.question = job.question;
        if (ai::is_analysis_kind(job.kind)) {
            ai::TipContext context;
            context.kind = job.kind;
            context.snapshot = args.snapshot;
            context.event = args.event;
            auto [stripped, tip] = ai::prepare_analysis_tip(body, job.lang, context);
            body = std::move(stripped);
            r.tip = std::move(tip);
        }
        r.text = std::move(body);
        r.level = job.event ? "warning" : "info";
        r.source = source;
        r.figures = job.figures;
        return r;
    } catch (const std::exception& e) {
        common::log_caught("AI request");
        return failure(job, e.what());
    } catch (...) {
        common::log_caught("AI request");
        return failure(job, "unknown error");
    }
}

}  // namespace velmora::session
