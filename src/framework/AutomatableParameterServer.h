#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

#include "framework/Parameter.h"
#include "framework/String.h"

class PluginBase;
class PluginMutex;

// The host's numbered view of the plug-in's parameters: registration order is
// the host index (hosts store these indices in their projects). Values go to
// and from the host normalised to 0..1. Changes made inside the plug-in are
// reported through AutomatableParameterChangeNotify; a change that came from
// the host is not echoed back.
//
// Whose changes the host hears of depends on the adapter (ReportsOnlyUserChanges). A host that
// records automation hears only the user's: a change made while the user's input in this
// plug-in's editor is handled (EditorInput), or by a controller mapped by MIDI learn (applied in a
// UserChange). What the host's own calls cause (a restore, a new sample rate, a value one of its
// parameters pushes on to another), what the plug-in sets while it is built, and what playback and
// timers do are not reported there: the host asks for values when it needs them.
//
// The host hears of a parameter only when its value changes: the server keeps the
// value the host last heard of (or set) for each index, and a report of that same
// value is dropped, however often the parameter's listeners are told (a load tells
// them twice, a refresh tells them again). The same is a value no user could tell from the
// host's: the same step of a discrete parameter, or within kSameValue of the normalised range (a
// host that stores values as text with six digits sets them back a little off).
//
// Each edit of the user's in the editor reaches the host as one bracket per parameter: a begin,
// the reports as the value moves, an end (AutomatableParameterBeginEdit, ...EndEdit). A gesture
// (a drag, from its press to its release; a click or a choice, around the value it sets) holds the
// brackets of every parameter it changes open until it ends; outside a gesture (a command) each
// report is bracketed on its own. A bracket is never begun twice, and the brackets of a gesture
// the editor can no longer end (it closed, or hid, under the drag) are closed by EndGesture.
// Changes by MIDI learn and by the host get none. The brackets go out as the reports do: on the
// changing thread, under no lock. Per parameter the host hears begin, reports, end in that order:
// a bracket that EndGesture meets while its report is on the way is ended by the reporting
// thread, after the report, and a report made while another thread ends its bracket is handed to
// that thread, which sends it after the end, in a bracket of its own.
//
// Before a thread sends the host the first bracket or report of a gesture, each report outside a
// gesture, or the ends EndGesture sends, it calls AutomatableParameterEditCallsFollow (a host may
// need to be asked something on that very thread first).
//
// A host may read a parameter when its bracket begins and take the answer as the value before the
// edit. A control opens its gesture before it sets the value, so the host reads the value then; a
// bracket a report opens (what a command changes) comes after the change, so a read made from
// inside that begin, on its thread, answers the value the host had last heard of the parameter.
// Every other read answers the value as it is. What the host is told is what plays: a write that
// lands after the user's change and before its report (the host playing its lane once more) is
// undone, the user's value set again and reported, inside the bracket; a write after the report
// stands.
//
// Indices from the host are checked: out of range, a set is ignored, a value
// reads 0 and a name reads empty.
class AutomatableParameterServer
{
public:
    class UpdateListener : public ParamUpdateListener
    {
    public:
        explicit UpdateListener(AutomatableParameterServer* server) : server(server) {}
        // Reports the first host index of `changed`; the value given is not used.
        void ParameterUpdated(float value, Parameter* changed) override;

    private:
        AutomatableParameterServer* server;
    };

    AutomatableParameterServer();
    AutomatableParameterServer(AutomatableParameterServer const&) = delete;
    AutomatableParameterServer& operator=(AutomatableParameterServer const&) = delete;
    virtual ~AutomatableParameterServer();

    // While one lives, the changes its thread makes are the user's: the values of controllers
    // mapped by MIDI learn, applied on the audio thread. No lock, no allocation, no thread-local
    // storage. One thread at a time (the holder of the plug-in mutex).
    class UserChange
    {
    public:
        explicit UserChange(AutomatableParameterServer& server);
        ~UserChange();
        UserChange(UserChange const&) = delete;
        UserChange& operator=(UserChange const&) = delete;

    private:
        AutomatableParameterServer& server;
        std::thread::id outer;
    };

    // A gesture of the user's in the editor: a drag of a control, from the press to the release,
    // or a click of one, around the value it sets. Begin opens the brackets of the parameters the
    // control is bound to at once (before the control sets its value); whatever else the gesture
    // changes (a value one pushes on) is bracketed from its first report. End closes them all; so
    // does the destructor, and a new Begin first ends the gesture before. Editor thread, under no
    // lock.
    class Gesture
    {
    public:
        Gesture() = default;
        ~Gesture() { End(); }
        Gesture(Gesture const&) = delete;
        Gesture& operator=(Gesture const&) = delete;

        // On the server of `plugin` (null, or a plug-in without one: nothing happens).
        void Begin(PluginBase* plugin, std::initializer_list<Parameter*> touched = {});
        void Begin(PluginBase* plugin, std::vector<Parameter*> const& touched);
        // Nothing when it has ended already, or was ended by EndGesture.
        void End();

    private:
        AutomatableParameterServer* server = nullptr;
        unsigned long id = 0;
    };
    // Ends the gesture under way, whoever holds it, and closes every open bracket: the editor
    // closed or hid while the drag went on, so its release may never come. Any thread, no lock.
    void EndGesture();
    // A gesture is under way.
    bool GestureHeld() const { return gestureHeld.load(std::memory_order_acquire) != 0; }

    // The host's bracket around the user's edits of a parameter; the base has none.
    virtual void AutomatableParameterBeginEdit(int) {}
    virtual void AutomatableParameterEndEdit(int) {}
    // The calling thread is about to send brackets or the user's reports; the base does nothing.
    // Under no lock.
    virtual void AutomatableParameterEditCallsFollow() {}
    // Tests: called when a thread has taken an open bracket to end it, before it sends the end
    // (null: nothing), on that thread.
    using EditHook = void (*)(AutomatableParameterServer* server, int index);
    static void SetEndHook(EditHook hook);
    // Tests: called on the thread about to send a report of the user's in its open bracket, before
    // it looks for a write since the user's change (null: nothing).
    static void SetReportHook(EditHook hook);

    // Two normalised values of a continuous parameter this close are one to the host.
    static constexpr float kSameValue = 1e-6f;

    // Tell the host that parameter `index` now has this normalised value. Changes reach it through
    // ReportChange, which notes whether the change is the user's: when the server is part of a
    // plug-in whose mutex the changing thread holds, the report waits until that thread releases
    // it (PluginMutex), and later reports of the same index in that hold replace it. SendReport
    // then calls it unless the host already knows the value or is not to hear of the change.
    // Any thread.
    virtual void AutomatableParameterChangeNotify(int index, float normalisedValue) = 0;
    void ReportChange(int index, float normalisedValue);
    void SendReport(int index, float normalisedValue, bool byUser);
    // True when the host hears only of the user's changes; the base reports every change.
    virtual bool ReportsOnlyUserChanges() const { return false; }

    // Appends p under the next index and reports its starting value (a change of nobody's:
    // where only the user's are reported, the value is noted as the host's).
    void AddAutomatableParameter(Parameter* p);
    // The host sets a normalised value; every listener of the parameter but
    // this server hears it. What the change causes is the host's doing, not the user's.
    void SetAutomatableParameterValue(int index, float value);
    // The value as it is, but from inside the begin of a report's bracket (see above).
    float GetAutomatableParameterValue(int index);
    // "instance : name", or the name alone when the instance name is empty.
    String GetAutomatableParameterName(int index);
    // The same name copied into the host's buffer of `size` bytes, cut to fit
    // and always terminated (nothing is written when size is 0).
    void GetAutomatableParameterName(int index, char* text, std::size_t size);

    int GetNumAutomatableParameters() const { return static_cast<int>(parameters.size()); }
    Parameter* GetAutomatableParameter(int index) const;

private:
    // True when the calling thread is making a change of the user's in this plug-in. Any thread,
    // no lock, no allocation.
    bool IsUserChange() const;
    // The change being sent is an edit in this plug-in's editor (not MIDI learn's).
    bool IsEditorEdit() const;
    int HostIndexOf(Parameter const* p) const;
    // The host has `before` for parameter `index`, or what no user could tell from it.
    bool HostHas(int index, float before, float value) const;
    // Before the calling thread's first host call of the gesture under way, or before each
    // outside one: AutomatableParameterEditCallsFollow.
    void EditCallsFollow();
    // A report of the user's: the value, and the value the host had heard of before it.
    struct Report
    {
        float value;
        float heard;
    };
    // Marks the bracket of `index` open and in use by the calling thread, with its begin sent:
    // true. False while another thread ends it: then `report` (if any) is handed to that thread,
    // which sends it after the end, in a bracket of its own.
    bool OpenEdit(int index, Report const* report);
    // Sends the begin of `index`. One a report sends (`heard` not null): a read of the parameter
    // from inside it, on this thread, answers *heard.
    void BeginEdit(int index, float const* heard);
    // Sets the user's `value` again when a write changed the parameter since the user's change, and
    // notes it as the host's. Under no lock; takes the plug-in mutex.
    void KeepUsersValue(int index, float value);
    // The calling thread is done with the bracket: it ends it (close, or an EndGesture that met
    // it meanwhile), or leaves it open.
    void LeaveEdit(int index, bool close);
    // True when the caller is to send the end (EndTaken): the bracket was open and in no thread's
    // use, and is now in the caller's. In use, it is ended by its user.
    bool TakeEdit(int index);
    // Sends the end of a taken bracket, then each report handed over meanwhile, and lets go: the
    // host hears begin, reports and end of a parameter in that order whichever threads end and
    // report.
    void EndTaken(int index);
    void CloseEdits();

    UpdateListener updateListener;
    std::vector<Parameter*> parameters;
    // Per index, the value the host last heard of, set, or has (a change it is not told of is
    // one it knows of or asks for): grown only while the plug-in is built.
    std::deque<std::atomic<float>> known;
    // Per index, the bracket's state (grown as `known`): kOpen, begun and not being ended; kInUse,
    // a thread is sending its calls; kEnding, that thread took it to end it (EndTaken), and the
    // user's thread leaves its calls to it; kEndAsked, EndGesture met it in use; kHanded, a report
    // waits in `handed` for the thread ending it.
    static constexpr unsigned char kOpen = 1;
    static constexpr unsigned char kInUse = 2;
    static constexpr unsigned char kEndAsked = 4;
    static constexpr unsigned char kHanded = 8;
    static constexpr unsigned char kEnding = 16;
    std::deque<std::atomic<unsigned char>> editing;
    // Per index, the last report handed over, or kNoReport once taken; and what the host had heard
    // before the first of the reports handed since.
    static constexpr float kNoReport = std::numeric_limits<float>::quiet_NaN();
    std::deque<std::atomic<float>> handed;
    std::deque<std::atomic<float>> handedHeard;
    // Per index, the thread sending the begin of a report's bracket, or none, and the value a read
    // from that thread answers meanwhile.
    std::deque<std::atomic<std::thread::id>> beginning;
    std::deque<std::atomic<float>> heardAtBegin;
    // The gesture under way (its number), or 0.
    std::atomic<unsigned long> gestureHeld{0};
    // The thread that was told of the edit calls of the gesture under way, or none.
    std::atomic<std::thread::id> gestureCaller{};
    std::atomic<unsigned long> gestures{0};
    // The plug-in this server is part of and its mutex (found on the first registration, when the
    // plug-in is built), or null for a server on its own.
    PluginBase* plugin = nullptr;
    PluginMutex* pluginMutex = nullptr;
    bool pluginLooked = false;
    // The thread inside a UserChange, or none.
    std::atomic<std::thread::id> userThread{};
};
