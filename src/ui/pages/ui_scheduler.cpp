#include "ui/pages/ui_scheduler.hpp"

#include <QTimer>

namespace velmora::ui {

QtUiScheduler::QtUiScheduler(QObject* owner) : _owner(owner) {}

QtUiScheduler::~QtUiScheduler() {
    for (auto& [id, timer] : _timers)
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
}

UiScheduler::Id QtUiScheduler::schedule(int delay_ms, std::function<void()> fn) {
    const Id id = _next++;
    auto* timer = new QTimer(_owner.data());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        _timers.erase(id);
        timer->deleteLater();
        fn();
    });
    _timers[id] = timer;
    timer->start(delay_ms);
    return id;
}

void QtUiScheduler::cancel(Id id) {
    auto it = _timers.find(id);
    if (it == _timers.end()) return;
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    _timers.erase(it);
}

}  // namespace velmora::ui
