// The prompt service (scripted answers, safe defaults), the error box's
// content, and the one progress window.
#include <gtest/gtest.h>

#include "shell/error_box.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"

namespace shell {
namespace {

// One scripted Yes answers only the first question; after that a Yes/No box gets No and an
// OK/Cancel box gets Cancel, the answer that agrees to nothing.
TEST(PromptService, ScriptedAnswersComeInOrderAndTheRestGetTheSafeDefault) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  prompts.Answer(mrYes);
  EXPECT_EQ(MessageDlg("Are you sure you want to ZAP this table?", mtConfirmation, mbYesNo), mrYes);
  EXPECT_EQ(MessageDlg("Again?", mtConfirmation, mbYesNo), mrNo);
  EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, mbOKCancel), mrCancel);
  ShowMessage("Table has been REINDEXED successfully");
  ShowEngineErrorBox("04", "A.DBF : Error while PACKING Table");
  // All five calls are recorded: three MessageDlg boxes, ShowMessage as an information box with
  // only OK, and the engine error box with its code and message text.
  ASSERT_EQ(prompts.Asked().size(), 5u);
  EXPECT_TRUE(prompts.Asked()[0].scripted);
  EXPECT_FALSE(prompts.Asked()[1].scripted);
  EXPECT_EQ(prompts.Asked()[3].type, mtInformation);
  EXPECT_EQ(prompts.Asked()[3].buttons, mbOK);
  EXPECT_EQ(prompts.Asked()[4].kind, TPrompt::kEngineError);
  EXPECT_EQ(prompts.Asked()[4].code, "04");
  EXPECT_EQ(prompts.Texts().back(), "A.DBF : Error while PACKING Table");

  // The queued list answers one open dialog only: the next call through Prompts() finds no answer
  // and gets an empty list, and SaveFileName also comes back empty.
  prompts.AnswerFiles({"/data/a.dbf", "/data/b.dbf"});
  TFileDialogOptions options;
  options.title = "Open";
  EXPECT_EQ(prompts.OpenFileNames(options).size(), 2u);
  EXPECT_TRUE(Prompts().OpenFileNames(options).empty());
  EXPECT_TRUE(Prompts().SaveFileName(options).empty());
  prompts.AnswerFolder("/data");
  EXPECT_EQ(Prompts().BrowseFolder("Folder", "/"), "/data");

  {
    // Each guard adds one to the busy depth and takes it away when destroyed, so nested guards
    // count 2 and leaving the block brings the count back to 0.
    THourglass busy;
    THourglass nested;
    EXPECT_EQ(prompts.BusyDepth(), 2);
  }
  EXPECT_EQ(prompts.BusyDepth(), 0);
  ShowFlashMessage("Applying field changes...");
  EXPECT_TRUE(prompts.FlashVisible());
  HideFlashMessage();
  EXPECT_FALSE(prompts.FlashVisible());
  EXPECT_EQ(prompts.FlashTexts(), std::vector<std::string>{"Applying field changes..."});
}

// Every box shows its line breaks as line feeds, one per break: the forms'
// "\n\r", the engine's lone "\r" between message and detail, CR LF.
TEST(PromptService, BoxesShowOneLineFeedPerBreak) {
  // Each pair holds the given text and the text the box shows, for example "two\r\rthree" keeps
  // both breaks as "two\n\nthree", while "\n\r" counts as one break.
  const std::pair<std::string, std::string> cases[] = {
      {"exists \n\r\n\rAre you sure?", "exists \n\nAre you sure?"},
      {"Table does not exist.\rFile: /a.dbf", "Table does not exist.\nFile: /a.dbf"},
      {"one\r\ntwo\r\rthree\n\nfour", "one\ntwo\n\nthree\n\nfour"},
      {"plain", "plain"},
      {"\r", "\n"},
  };
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  // Each case is checked twice: through the conversion on its own, and as the text recorded for a
  // real box.
  for (const auto& [given, shown] : cases) {
    EXPECT_EQ(WithLineFeeds(given), shown);
    MessageDlg(given, mtInformation, mbOK);
    EXPECT_EQ(prompts.Texts().back(), shown);
  }
  ShowMessage("a\rb");
  EXPECT_EQ(prompts.Texts().back(), "a\nb");
  ShowEngineErrorBox("200", "Write error\rdisk full");
  EXPECT_EQ(prompts.Texts().back(), "Write error\ndisk full");
}

// A false argument makes the service answer every box itself: a Yes/No confirmation gets No, a box
// with only OK gets Ok, and a set that includes Cancel defaults to Cancel.
TEST(PromptService, WithoutAnInstalledServiceNothingIsAgreedTo) {
  TNonInteractivePromptService quiet(false);
  TPromptServiceScope scope(quiet);
  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, mbYesNo), mrNo);
  EXPECT_EQ(MessageDlg("Done", mtInformation, mbOK), mrOk);
  EXPECT_EQ(DefaultAnswer(mbYes), mrYes);
  EXPECT_EQ(DefaultAnswer(mbYesNoCancel), mrCancel);
}

TEST(ErrorBox, LinesAndScrollBar) {
  struct Case {
    const char* message;
    const char* detail;
    std::vector<std::string> lines;
    bool scroll;
  } cases[] = {
      {"one", "two", {"one", "", "two"}, false},
      {"one", "", {"one"}, false},
      {"a\r\nb\nc", "d\re", {"a", "b", "c", "", "d", "e"}, true},
      {"a\r\nb\r\nc", "d", {"a", "b", "c", "", "d"}, false},
      {"", "", {""}, false},
  };
  // The lines are the message's lines, one blank line, then the detail's lines. An empty detail
  // drops both the blank line and the detail. Six lines turn the vertical scroll bar on and five
  // do not.
  for (const Case& c : cases) {
    TEngineErrorBoxContent content = EngineErrorBoxContent("01", c.message, c.detail);
    EXPECT_EQ(content.lines, c.lines) << c.message;
    EXPECT_EQ(content.vertical_scroll_bar, c.scroll) << c.message;
    EXPECT_EQ(content.code, "01");
  }
}

// A second ShowProgress while a window is open changes nothing. Steps add up but stop at the
// maximum, so 10 plus 500 leaves 100. Four states are recorded (open, 10, 100, closed), and the
// step after closing adds none.
TEST(ProgressWindow, OneWindowAtATime) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  ShowProgress(0, 100, "Now copying table data...");
  ShowProgress(1, 5, "Creating indexes...");
  EXPECT_EQ(ProgressWindowState().caption, "Now copying table data...");
  EXPECT_EQ(ProgressWindowState().max, 100);
  StepProgress(10);
  StepProgress(500);
  EXPECT_EQ(ProgressWindowState().position, 100);
  CloseProgress();
  EXPECT_FALSE(ProgressWindowState().open);
  StepProgress(1);  // no window: nothing happens
  ASSERT_EQ(prompts.ProgressStates().size(), 4u);
  EXPECT_EQ(prompts.ProgressStates()[1].position, 10);
  EXPECT_FALSE(prompts.ProgressStates()[3].open);
}

// The inner object never opened the window, so its steps and destruction leave the outer window
// alone, yet it sees the cancel request. Only the outer object's end closes the window, and a
// fresh Start reports no cancel.
TEST(ProgressWindow, TheProgressObjectClosesOnlyWhatItOpenedAndReportsCancel) {
  TScriptedPromptService prompts;
  TPromptServiceScope scope(prompts);
  {
    TProgressWindow outer;
    outer.Start(0, 10, "Outer");
    {
      TProgressWindow inner;
      inner.Start(0, 3, "Inner");
      inner.Step(2);
      EXPECT_EQ(ProgressWindowState().caption, "Outer");
      EXPECT_FALSE(inner.Cancelled());
      RequestProgressCancel();
      EXPECT_TRUE(inner.Cancelled());
    }
    EXPECT_TRUE(ProgressWindowState().open);
    EXPECT_TRUE(outer.Cancelled());
  }
  EXPECT_FALSE(ProgressWindowState().open);
  TProgressWindow again;
  again.Start(0, 1, "Again");
  EXPECT_FALSE(again.Cancelled());
}

}  // namespace
}  // namespace shell
