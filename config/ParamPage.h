// What the three parameter pages share, without any user-interface code:
//
//   - ParamSource: where a page reads the gateway's parameters (a GtwConn in the program, a fake in
//     tests), and the connection probe every page runs before it reads;
//   - PageMessage: a message box a page wants shown (text, caption, kind);
//   - ParamPageModel: the page's Save state and the Save flow through `nolix -xmlgen`.
//
// Change flags follow the user's actions only: loading a value, or a selection made by the program,
// changes no flag. So Save stays disabled until the user changes something, and a Save never writes
// back values the user did not touch (the gateway reports placeholders such as the device name
// "UNKNOWN" that must not end up in nolix.xml).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Reads parameters from the running gateway.
class ParamSource {
  public:
    virtual ~ParamSource() = default;
    // The value of one gateway parameter; throws (NolixExcept) on failure.
    virtual std::string GetParam(const std::string& key) = 0;
    // Drops the connection and connects again; may throw.
    virtual void Reconnect() = 0;
};

// Asks for "sms_support" and, when that fails in any way, connects again, ignoring how that goes.
// A fresh connection object has no session yet, so this is also how a page connects the first time.
void ProbeConnection(ParamSource& source);

struct PageMessage {
    enum class Kind { Info, Error };
    Kind kind = Kind::Info;
    std::string text;
    std::string caption;
    // An error box that stays above every window and has no owner.
    bool onTop = false;
};

// The end of one `nolix -xmlgen` run, as RunXmlgenCommand reports it.
struct XmlgenOutcome {
    bool started = false;
    // When not started: the program path and why it did not start.
    std::string startError;
    // When started: the exit code (-1 when a signal ended it) and what it printed.
    int exitCode = -1;
    std::string output;
};

// Runs `nolix -xmlgen` with the pairs ("port:4000", ...), each one argument.
using XmlgenRunner = std::function<XmlgenOutcome(const std::vector<std::string>& pairs)>;

// Either the pairs a Save sends, or why the Save is refused before anything runs.
struct SaveRequest {
    std::vector<std::string> pairs;
    bool refused = false;
    PageMessage refusal;

    static SaveRequest Refuse(const char* text, const char* caption);
};

// A pair "name:value", with "--" for an empty value, which tells the writer to remove the setting.
std::string Pair(const char* name, const std::string& value);

// True when `text` is a decimal number from `low` to `high` (digits only, no sign, no blanks, no more
// digits than `high` has). A number too large for any integer is simply out of range.
bool IsNumberInRange(const std::string& text, long low, long high);

// True when a field that must hold such a number is empty (it goes as "--") or holds one.
inline bool IsEmptyOrInRange(const std::string& text, long low, long high) {
    return text.empty() || IsNumberInRange(text, low, high);
}

class ParamPageModel {
  public:
    virtual ~ParamPageModel() = default;

    // Reading: the page's values are being read from the gateway (on another thread, into another
    // model that then replaces this one). Meanwhile nothing can be edited or saved: a Save would
    // otherwise write fields that still wait for their values.
    bool Reading() const { return reading_; }
    void BeginReading() { reading_ = true; }
    // Saving: a Save's writer runs (on another thread). Meanwhile nothing can be edited or saved: an
    // edit would be lost when the Save clears the flags, and a second Save would run a second writer.
    bool Saving() const { return saving_; }
    // Neither reading nor saving: the fields take the user's edits.
    bool Editable() const { return !reading_ && !saving_; }

    bool SaveEnabled() const { return saveEnabled_ && Editable(); }
    const std::string& Version() const { return version_; }
    // The version line: blank while reading, "ismeretlen" when the gateway did not tell it.
    std::string ShownVersion() const;
    // The line that says what the page waits for (its read or its writer); empty when it waits for
    // nothing.
    std::string StatusText() const;

    // The pairs for the fields the user changed, or a refusal; changes nothing.
    virtual SaveRequest PrepareSave() const = 0;

    // A Save in two steps, for a writer that runs elsewhere. BeginSave gives the pairs to send, or a
    // refusal (then nothing runs and nothing changes); unless refused, the page is Saving until EndSave
    // takes the writer's outcome and gives the message to show. Only a run that started and exited 0
    // counts as saved: then the flags are cleared and Save is disabled. Any other end keeps the flags
    // and the Save button. Call BeginSave only while SaveEnabled.
    SaveRequest BeginSave();
    PageMessage EndSave(const XmlgenOutcome& outcome);
    // Both steps, with the writer run by `runner` on the calling thread.
    PageMessage Save(const XmlgenRunner& runner);

  protected:
    virtual void ClearFlags() = 0;
    void EnableSave() { saveEnabled_ = true; }
    // Reads the version text; loading goes on after it.
    void LoadVersion(ParamSource& source) { version_ = source.GetParam("gtw_version"); }

  private:
    std::string version_;
    bool saveEnabled_ = false;
    bool reading_ = false;
    bool saving_ = false;
};
