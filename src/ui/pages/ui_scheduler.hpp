#pragma once
// One-shot delayed calls on the UI thread behind a small interface, so that
// debounces can be driven by hand in tests instead of waiting for real time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

class QTimer;

namespace velmora::ui {

class UiScheduler {
public:
    using Id = std::uint64_t;
    virtual ~UiScheduler() = default;
    // Calls `fn` once on the UI thread after `delay_ms` milliseconds.
    virtual Id schedule(int delay_ms, std::function<void()> fn) = 0;
    // Drops a call that has not run yet; unknown or finished ids are ignored.
    virtual void cancel(Id id) = 0;
};

// QTimer based; timers die with `owner`, so no call reaches a destroyed page.
class QtUiScheduler final : public UiScheduler {
public:
    explicit QtUiScheduler(QObject* owner);
    ~QtUiScheduler() override;
    Id schedule(int delay_ms, std::function<void()> fn) override;
    void cancel(Id id) override;

private:
    QPointer<QObject> _owner;
    Id _next = 1;
    std::map<Id, QPointer<QTimer>> _timers;
};

}  // namespace velmora::ui
