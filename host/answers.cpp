// Scripted answers to the host's message boxes (see answers.h).
#include "answers.h"

#include <boost/json.hpp>
#include <cctype>
#include <fstream>
#include <mutex>

#include "platform.h"

namespace {

// scriptLock guards active and the environment script's position, so boxes asked from several
// threads take answers one at a time, in order.
std::mutex scriptLock;
// The ScriptedAnswers in force. A newer instance replaces an older one, and the older one's
// destructor then leaves it in place.
ScriptedAnswers* active = nullptr;

// The environment's script, read once: the answers are used up as the boxes come.
struct EnvScript {
  bool set = false;
  std::vector<int> answers;
  size_t next = 0;
};

EnvScript& envScript() {
  // Built on first use only. set is true for any non-empty variable, even one that parses to no
  // answers, so every box then gets the closed-box answer.
  static EnvScript script = [] {
    EnvScript s;
    std::string text = platform::env("INVOICING_ANSWERS");
    s.set = !text.empty();
    s.answers = parseAnswers(text);
    return s;
  }();
  return script;
}

void logBox(const std::string& text, unsigned style) {
  std::string path = platform::env("INVOICING_ANSWER_LOG");
  if (path.empty()) return;
  boost::json::object line;
  line["style"] = style;
  line["text"] = text;
  std::ofstream out(platform::fsPath(path), std::ios::binary | std::ios::app);
  out << boost::json::serialize(line) << "\n";
}

int take(const std::vector<int>& answers, size_t& next, unsigned style) {
  // Past the end of the list, or for a word parseAnswers did not know (0), the box gets the
  // closed-box answer. next still advances, so the answers keep their order.
  int answer = next < answers.size() ? answers[next] : 0;
  ++next;
  return answer ? answer : closedAnswer(style);
}

}  // namespace

int closedAnswer(unsigned style) {
  // The low four bits of the style choose the buttons: style 35 (0x23) gives 0x3, Yes/No/Cancel,
  // so the answer is Cancel.
  switch (style & 0x0F) {
    case 0x1:  // OK / Cancel
    case 0x3:  // Yes / No / Cancel
      return answerCancel;
    case 0x4:  // Yes / No
      return answerNo;
    default:
      return answerOk;
  }
}

std::vector<int> parseAnswers(const std::string& text) {
  std::vector<int> out;
  size_t start = 0;
  // Using <= lets the piece after the last comma be read. Empty pieces, as in "yes,,no", add
  // nothing, while unknown words add 0.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string word;
    for (size_t i = start; i < end; ++i)
      if (!std::isspace(static_cast<unsigned char>(text[i])))
        word += char(std::tolower(static_cast<unsigned char>(text[i])));
    if (!word.empty()) {
      int code = 0;
      if (word == "yes" || word == "6")
        code = answerYes;
      else if (word == "no" || word == "7")
        code = answerNo;
      else if (word == "cancel" || word == "2")
        code = answerCancel;
      else if (word == "ok" || word == "1")
        code = answerOk;
      out.push_back(code);
    }
    start = end + 1;
  }
  return out;
}

std::optional<int> scriptedAnswer(const std::string& text, unsigned style) {
  std::lock_guard<std::mutex> lock(scriptLock);
  if (active) {
    active->asked.push_back({text, style});
    return take(active->answers_, active->next_, style);
  }
  // Only boxes answered without an active ScriptedAnswers reach the log.
  logBox(text, style);
  EnvScript& script = envScript();
  if (!script.set) return std::nullopt;
  return take(script.answers, script.next, style);
}

ScriptedAnswers::ScriptedAnswers(std::vector<int> answers) : answers_(std::move(answers)) {
  std::lock_guard<std::mutex> lock(scriptLock);
  active = this;
}

ScriptedAnswers::~ScriptedAnswers() {
  std::lock_guard<std::mutex> lock(scriptLock);
  if (active == this) active = nullptr;
}
