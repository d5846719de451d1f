#include "framework/AutomatableParameterServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "framework/PluginBase.h"

namespace
{
std::atomic<AutomatableParameterServer::EditHook> endHook{nullptr};
std::atomic<AutomatableParameterServer::EditHook> reportHook{nullptr};

// A host's call, and whatever the host does from inside one of the plug-in's calls to it, is
// the host's doing: on the editors' thread, inside the user's input, it is nobody's input.
// Elsewhere (the audio thread above all) nothing is opened.
class HostsOwnDoing
{
public:
    HostsOwnDoing()
    {
        if (EditorInput::Current() != nullptr) nobody.emplace(nullptr);
    }

private:
    std::optional<EditorInput::Scope> nobody;
};
} // namespace

void AutomatableParameterServer::UpdateListener::ParameterUpdated(float, Parameter* changed)
{
    std::vector<Parameter*> const& list = server->parameters;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == changed)
        {
            server->ReportChange(static_cast<int>(i), changed->ControllerGet());
            return;
        }
    }
}

AutomatableParameterServer::UserChange::UserChange(AutomatableParameterServer& server)
    : server(server), outer(server.userThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel))
{
}

AutomatableParameterServer::UserChange::~UserChange()
{
    server.userThread.store(outer, std::memory_order_release);
}

AutomatableParameterServer::AutomatableParameterServer() : updateListener(this) {}

// The parameters are members of the derived plug-in and are gone by now.
AutomatableParameterServer::~AutomatableParameterServer() = default;

bool AutomatableParameterServer::IsUserChange() const
{
    if (userThread.load(std::memory_order_acquire) == std::this_thread::get_id()) return true;
    return IsEditorEdit();
}

bool AutomatableParameterServer::IsEditorEdit() const
{
    // A report queued under the plug-in mutex is sent by the same thread as it lets go of the
    // mutex, still inside the input that made the change.
    return plugin != nullptr && EditorInput::Current() == plugin;
}

int AutomatableParameterServer::HostIndexOf(Parameter const* p) const
{
    auto const it = std::find(parameters.begin(), parameters.end(), p);
    return it != parameters.end() ? static_cast<int>(it - parameters.begin()) : -1;
}

bool AutomatableParameterServer::HostHas(int index, float before, float value) const
{
    if (std::memcmp(&before, &value, sizeof before) == 0) return true;
    if (!std::isfinite(before)) return false;
    Parameter* p = parameters[static_cast<std::size_t>(index)];
    if (p->IsDiscrete()) return std::round(p->UnNormalise(before)) == std::round(p->UnNormalise(value));
    return std::fabs(before - value) <= kSameValue;
}

void AutomatableParameterServer::EditCallsFollow()
{
    std::thread::id const self = std::this_thread::get_id();
    // Once a gesture on its thread; each time outside one.
    if (GestureHeld() && gestureCaller.load(std::memory_order_acquire) == self) return;
    AutomatableParameterEditCallsFollow();
    if (GestureHeld()) gestureCaller.store(self, std::memory_order_release);
}

bool AutomatableParameterServer::OpenEdit(int index, Report const* report)
{
    auto const at = static_cast<std::size_t>(index);
    std::atomic<unsigned char>& state = editing[at];
    unsigned char was = state.load();
    bool stored = false;
    for (;;)
    {
        if ((was & kEnding) == 0)
        {
            if (!state.compare_exchange_weak(was, static_cast<unsigned char>(was | kOpen | kInUse))) continue;
            // A report stored for a thread that ended meanwhile without it is this one's again.
            if (stored) handed[at].store(kNoReport);
            if ((was & kOpen) == 0) BeginEdit(index, report != nullptr ? &report->heard : nullptr);
            return true;
        }
        // Another thread is ending the bracket: the report goes with its calls, after the end, and
        // a read at that begin answers what the host had heard before the first report handed.
        if (report == nullptr) return false;
        if (!std::exchange(stored, true) && std::isnan(handed[at].exchange(report->value)))
            handedHeard[at].store(report->heard);
        if (state.compare_exchange_weak(was, static_cast<unsigned char>(was | kHanded))) return false;
    }
}

void AutomatableParameterServer::BeginEdit(int index, float const* heard)
{
    auto const at = static_cast<std::size_t>(index);
    if (heard == nullptr || !std::isfinite(*heard))
    {
        AutomatableParameterBeginEdit(index);
        return;
    }
    heardAtBegin[at].store(*heard);
    beginning[at].store(std::this_thread::get_id());
    AutomatableParameterBeginEdit(index);
    beginning[at].store(std::thread::id());
}

void AutomatableParameterServer::KeepUsersValue(int index, float value)
{
    auto const at = static_cast<std::size_t>(index);
    Parameter* p = parameters[at];
    // The host is about to be told the user's value: a write since the user's change (the host
    // playing its lane once more) gives way to it. Set again as the user's change, under the mutex
    // as that was, so what it pushes on is the user's too and reported once the mutex is let go.
    EditorInput::Scope user(plugin);
    AudioAPI::Lock hold(*pluginMutex);
    if (HostHas(index, p->ControllerGet(), value)) return;
    p->Set(p->UnNormalise(value), &updateListener);
    known[at].store(value);
}

void AutomatableParameterServer::LeaveEdit(int index, bool close)
{
    std::atomic<unsigned char>& state = editing[static_cast<std::size_t>(index)];
    unsigned char was = state.load();
    unsigned char next = 0;
    do
    {
        next = close || (was & kEndAsked) != 0 ? 0 : static_cast<unsigned char>(was & ~kInUse);
    } while (!state.compare_exchange_weak(was, next));
    if (next == 0 && (was & kOpen) != 0) AutomatableParameterEndEdit(index);
}

bool AutomatableParameterServer::TakeEdit(int index)
{
    std::atomic<unsigned char>& state = editing[static_cast<std::size_t>(index)];
    unsigned char was = state.load();
    unsigned char next = 0;
    do
    {
        if ((was & kOpen) == 0) return false;
        // In use: its calls are on the way, and the bracket ends after them.
        next = (was & kInUse) != 0 ? static_cast<unsigned char>(was | kEndAsked) : kInUse | kEnding;
    } while (!state.compare_exchange_weak(was, next));
    return (was & kInUse) == 0;
}

void AutomatableParameterServer::EndTaken(int index)
{
    std::atomic<unsigned char>& state = editing[static_cast<std::size_t>(index)];
    AutomatableParameterEndEdit(index);
    bool open = false;
    for (;;)
    {
        bool const close = !GestureHeld();
        unsigned char was = state.load();
        unsigned char next = 0;
        do
        {
            if ((was & kHanded) != 0)
                next = static_cast<unsigned char>((was & ~kHanded) | kOpen);
            else if (open && !close && (was & kEndAsked) == 0)
                next = kOpen; // left open for the gesture under way, which ends it
            else
                next = open ? kInUse | kEnding : 0;
        } while (!state.compare_exchange_weak(was, next));
        if ((was & kHanded) != 0)
        {
            // A report of the user's thread, handed over while this one sent its calls. What the host
            // had heard before it is read first: a report handed meanwhile leaves it.
            float const heard = handedHeard[static_cast<std::size_t>(index)].load();
            float const value = handed[static_cast<std::size_t>(index)].exchange(kNoReport);
            if (std::isnan(value)) continue;
            if (!std::exchange(open, true)) BeginEdit(index, &heard);
            AutomatableParameterChangeNotify(index, value);
        }
        else if (next != 0 && (next & kOpen) == 0)
        {
            AutomatableParameterEndEdit(index);
            open = false;
        }
        else
        {
            return;
        }
    }
}

void AutomatableParameterServer::CloseEdits()
{
    HostsOwnDoing host;
    bool told = false;
    for (std::size_t i = 0; i < editing.size(); ++i)
    {
        if (!TakeEdit(static_cast<int>(i))) continue;
        if (!std::exchange(told, true)) AutomatableParameterEditCallsFollow();
        if (EditHook hook = endHook.load(std::memory_order_acquire)) hook(this, static_cast<int>(i));
        EndTaken(static_cast<int>(i));
    }
}

void AutomatableParameterServer::SetEndHook(EditHook hook)
{
    endHook.store(hook, std::memory_order_release);
}

void AutomatableParameterServer::SetReportHook(EditHook hook)
{
    reportHook.store(hook, std::memory_order_release);
}

void AutomatableParameterServer::Gesture::Begin(PluginBase* plugin, std::initializer_list<Parameter*> touched)
{
    Begin(plugin, std::vector<Parameter*>(touched));
}

void AutomatableParameterServer::Gesture::Begin(PluginBase* plugin, std::vector<Parameter*> const& touched)
{
    End();
    server = dynamic_cast<AutomatableParameterServer*>(plugin);
    if (server == nullptr) return;
    id = server->gestures.fetch_add(1, std::memory_order_relaxed) + 1;
    // One gesture at a time: one left open (its release never came) ends here.
    if (server->gestureHeld.exchange(id, std::memory_order_acq_rel) != 0) server->CloseEdits();
    server->gestureCaller.store(std::thread::id(), std::memory_order_release);
    HostsOwnDoing host;
    for (Parameter* p : touched)
    {
        int const index = server->HostIndexOf(p);
        if (index < 0) continue;
        server->EditCallsFollow();
        // A bracket another thread is ending opens again with the gesture's first report.
        if (server->OpenEdit(index, nullptr)) server->LeaveEdit(index, false);
    }
}

void AutomatableParameterServer::Gesture::End()
{
    if (server == nullptr) return;
    unsigned long held = id;
    if (server->gestureHeld.compare_exchange_strong(held, 0, std::memory_order_acq_rel)) server->CloseEdits();
    server = nullptr;
}

void AutomatableParameterServer::EndGesture()
{
    gestureHeld.store(0, std::memory_order_release);
    CloseEdits();
}

void AutomatableParameterServer::ReportChange(int index, float normalisedValue)
{
    // Whose change it is is known only now, on the changing thread.
    bool const byUser = IsUserChange();
    if (pluginMutex != nullptr && pluginMutex->Defer(this, index, normalisedValue, byUser)) return;
    SendReport(index, normalisedValue, byUser);
}

void AutomatableParameterServer::SendReport(int index, float normalisedValue, bool byUser)
{
    if (index < 0 || static_cast<std::size_t>(index) >= known.size()) return;
    std::atomic<float>& hostHas = known[static_cast<std::size_t>(index)];
    if (!byUser && ReportsOnlyUserChanges())
    {
        // Not told, yet the host's own: a user who later sets the value it had before is heard.
        hostHas.store(normalisedValue);
        return;
    }
    // A value the host already has is not sent again; the host keeps its own then.
    Report const report{normalisedValue, hostHas.load()};
    if (HostHas(index, report.heard, normalisedValue)) return;
    hostHas.store(normalisedValue);
    // The user's edit in the editor is bracketed: within the gesture under way, which ends the
    // bracket, or on its own.
    bool const bracket = byUser && IsEditorEdit();
    HostsOwnDoing host;
    if (bracket)
    {
        EditCallsFollow();
        if (!OpenEdit(index, &report)) return;
        if (EditHook hook = reportHook.load(std::memory_order_acquire)) hook(this, index);
        KeepUsersValue(index, normalisedValue);
    }
    AutomatableParameterChangeNotify(index, normalisedValue);
    if (bracket) LeaveEdit(index, !GestureHeld());
}

void AutomatableParameterServer::AddAutomatableParameter(Parameter* p)
{
    if (!pluginLooked)
    {
        // The plug-in registers its parameters once its bases are built, so the whole object is
        // known here; every adapter that joins this server to a PluginBase gets the deferral.
        pluginLooked = true;
        plugin = dynamic_cast<PluginBase*>(this);
        if (plugin != nullptr) pluginMutex = &plugin->GetPluginMutex();
    }
    int const index = static_cast<int>(parameters.size());
    parameters.push_back(p);
    // Nothing known yet: a host that hears every change learns the starting value; one that
    // hears only the user's has it noted as its own.
    known.emplace_back(std::numeric_limits<float>::quiet_NaN());
    editing.emplace_back(static_cast<unsigned char>(0));
    handed.emplace_back(kNoReport);
    handedHeard.emplace_back(kNoReport);
    beginning.emplace_back();
    heardAtBegin.emplace_back(kNoReport);
    p->AddUpdateListener(&updateListener);
    ReportChange(index, p->ControllerGet());
}

Parameter* AutomatableParameterServer::GetAutomatableParameter(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size()) return nullptr;
    return parameters[static_cast<std::size_t>(index)];
}

void AutomatableParameterServer::SetAutomatableParameterValue(int index, float value)
{
    Parameter* p = GetAutomatableParameter(index);
    if (p == nullptr) return;
    HostsOwnDoing host;
    p->Set(p->UnNormalise(value), &updateListener);
    // The host knows the value it set.
    known[static_cast<std::size_t>(index)].store(p->ControllerGet());
}

float AutomatableParameterServer::GetAutomatableParameterValue(int index)
{
    Parameter* p = GetAutomatableParameter(index);
    if (p == nullptr) return 0.0f;
    auto const at = static_cast<std::size_t>(index);
    if (beginning[at].load() == std::this_thread::get_id()) return heardAtBegin[at].load();
    return p->ControllerGet();
}

String AutomatableParameterServer::GetAutomatableParameterName(int index)
{
    Parameter* p = GetAutomatableParameter(index);
    if (p == nullptr) return String("");
    char const* instance = p->GetInstanceName();
    if (instance[0] == '\0') return String(p->GetName());
    return String::FormatString("%s : %s", instance, p->GetName());
}

void AutomatableParameterServer::GetAutomatableParameterName(int index, char* text, std::size_t size)
{
    if (text == nullptr || size == 0) return;
    String const name = GetAutomatableParameterName(index);
    std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(name.GetLength()), size - 1);
    std::memcpy(text, static_cast<char const*>(name), n);
    text[n] = '\0';
}
