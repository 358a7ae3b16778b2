// The process's services and the free functions that reach them.
#include "platform/Services.h"

namespace kv {

namespace {
template <class Base, class Real>
std::unique_ptr<Base> swapService(std::unique_ptr<Base>& slot, std::unique_ptr<Base> service) {
    if (!service) service = std::make_unique<Real>();
    std::swap(slot, service);
    return service;
}
}  // namespace

Services& services() {
    static Services* instance = [] {
        auto* s = new Services;  // lives as long as the process
        s->resetToDefaults();
        return s;
    }();
    return *instance;
}

void Services::resetToDefaults() {
    m_messageBox = std::make_unique<QtMessageBox>();
    m_keys = std::make_unique<QtKeySender>();
    m_timers = std::make_unique<QtTimerService>();
    m_clock = std::make_unique<SystemClock>();
    m_screen = std::make_unique<QtScreen>();
    m_files = std::make_unique<LocalFileSystem>();
}

MessageBoxService& Services::messageBox() { return *m_messageBox; }
KeySender& Services::keys() { return *m_keys; }
TimerService& Services::timers() { return *m_timers; }
Clock& Services::clock() { return *m_clock; }
ScreenService& Services::screen() { return *m_screen; }
FileSystem& Services::files() { return *m_files; }

std::unique_ptr<MessageBoxService> Services::setMessageBox(std::unique_ptr<MessageBoxService> service) {
    return swapService<MessageBoxService, QtMessageBox>(m_messageBox, std::move(service));
}
std::unique_ptr<KeySender> Services::setKeySender(std::unique_ptr<KeySender> service) {
    return swapService<KeySender, QtKeySender>(m_keys, std::move(service));
}
std::unique_ptr<TimerService> Services::setTimers(std::unique_ptr<TimerService> service) {
    return swapService<TimerService, QtTimerService>(m_timers, std::move(service));
}
std::unique_ptr<Clock> Services::setClock(std::unique_ptr<Clock> service) {
    return swapService<Clock, SystemClock>(m_clock, std::move(service));
}
std::unique_ptr<ScreenService> Services::setScreen(std::unique_ptr<ScreenService> service) {
    return swapService<ScreenService, QtScreen>(m_screen, std::move(service));
}
std::unique_ptr<FileSystem> Services::setFiles(std::unique_ptr<FileSystem> service) {
    return swapService<FileSystem, LocalFileSystem>(m_files, std::move(service));
}

std::unique_ptr<MessageBoxService> installService(std::unique_ptr<MessageBoxService> service) {
    return services().setMessageBox(std::move(service));
}
std::unique_ptr<KeySender> installService(std::unique_ptr<KeySender> service) {
    return services().setKeySender(std::move(service));
}
std::unique_ptr<TimerService> installService(std::unique_ptr<TimerService> service) {
    return services().setTimers(std::move(service));
}
std::unique_ptr<Clock> installService(std::unique_ptr<Clock> service) {
    return services().setClock(std::move(service));
}
std::unique_ptr<ScreenService> installService(std::unique_ptr<ScreenService> service) {
    return services().setScreen(std::move(service));
}
std::unique_ptr<FileSystem> installService(std::unique_ptr<FileSystem> service) {
    return services().setFiles(std::move(service));
}

int MsgBox(const QString& prompt, int buttons, const QString& title) {
    return services().messageBox().show(prompt, buttons, title);
}
void SendKeys(const QString& keys, bool wait) { services().keys().send(keys, wait); }
double Now() { return services().clock().now(); }
double Today() { return services().clock().today(); }
double Timer() { return services().clock().timer(); }
void DoEvents() { services().screen().doEvents(); }
double TwipsPerPixelX() { return services().screen().twipsPerPixelX(); }
double TwipsPerPixelY() { return services().screen().twipsPerPixelY(); }
QString Dir(const QString& pattern, int attributes) { return services().files().Dir(pattern, attributes); }
QString Dir() { return services().files().Dir(); }

}  // namespace kv
