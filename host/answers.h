// Scripted answers to the host's message boxes, so that tests and automation can drive every
// question without a person at the screen.
//
// INVOICING_ANSWERS    answers given in order to the boxes this process shows, separated by
//                      commas: "yes", "no", "cancel", "ok" (or the button codes 6, 7, 2, 1).
//                      Once it is set, a box beyond the list gets the answer of a closed box
//                      (Cancel, or No where there is no Cancel), so a test never hangs on a box.
// INVOICING_ANSWER_LOG a file to which every box shown is appended as one JSON line,
//                      {"style":35,"text":"..."}.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A box as the host asked it.
struct AskedBox {
  std::string text;
  unsigned style = 0;  // without the bring-to-front flag the host adds
};

// The scripted answer for a box, or nullopt when no script is in force (the real box is shown).
// Also records the box in the log and in an active ScriptedAnswers.
std::optional<int> scriptedAnswer(const std::string& text, unsigned style);

// Within the lifetime of one of these, the process's boxes get `answers` in order (then the
// closed-box answer) and are recorded in `asked`; the environment's script is set aside.
class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(std::vector<int> answers);
  ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

  std::vector<AskedBox> asked;

 private:
  friend std::optional<int> scriptedAnswer(const std::string&, unsigned);
  std::vector<int> answers_;
  size_t next_ = 0;
};

// Button codes of the answers.
constexpr int answerOk = 1;
constexpr int answerCancel = 2;
constexpr int answerYes = 6;
constexpr int answerNo = 7;

// The answer a box gives when it is closed without a button: Cancel, or No for a Yes/No box.
int closedAnswer(unsigned style);
// Parses INVOICING_ANSWERS' text; unknown words become the closed-box answer (0).
std::vector<int> parseAnswers(const std::string& text);
