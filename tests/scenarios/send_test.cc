#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/system_file.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// DSZ's lines for a batch of A.TXT, C.DOC and README.TXT whose last file
// failed, and for B.ZIP, named in another case.
const std::string kSentWorkLog =
    lines({work_log_line('z', "10", "A.TXT -1"), work_log_line('z', "10", "C.DOC -1"),
           work_log_line('E', "3", "README.TXT -1"), work_log_line('z', "10", "b.zip -1")});

void write_files_to_send(const Host& host) {
  for (const char* file : {"A.TXT", "B.ZIP", "C.DOC", "README.TXT"}) {
    host.write(file, "contents\r\n");
  }
}

struct SendCase {
  const char* name;
  std::initializer_list<std::string> body;
  const char* option;
  const char* list;
  const char* recorded_list;  // as the stand-in shows the bytes
  const char* result_log;
};

// A batch of nothing but text files goes with "-Z", one other file makes it
// "-m"; the host learns of each listed file that went across whole.
TEST(Send, WritesTheBatchListStartsDszAndReportsTheFilesSentWhole) {
  const SendCase cases[] = {
      {"text files",
       {"Send A.TXT", "Send C.DOC", "Send README.TXT"},
       "-Z",
       "A.TXT\r\nC.DOC\r\nREADME.TXT\r\n",
       "A.TXT\\r\\nC.DOC\\r\\nREADME.TXT\\r\\n",
       "Sent A.TXT 1\r\nSent C.DOC 1\r\n"},
      {"one archive",
       {"Send A.TXT", "Send B.ZIP", "Send C.DOC"},
       "-m",
       "A.TXT\r\nB.ZIP\r\nC.DOC\r\n",
       "A.TXT\\r\\nB.ZIP\\r\\nC.DOC\\r\\n",
       "Sent A.TXT 1\r\nSent B.ZIP 1\r\nSent C.DOC 1\r\n"},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file(c.body));
    write_files_to_send(host);
    host.write("standin-work.log", kSentWorkLog);

    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read("dsz-record.txt"),
              arguments_recorded(std::string("port 1 handshake on; estimate 0 2400 sz ") +
                                 c.option + " @" + host.main_directory() + "@QUENTRA.LST") +
                  "DSZWORK.LOG: absent\nlist: " + c.recorded_list + "\n");
    EXPECT_EQ(host.read("@QUENTRA.LST"), c.list);
    EXPECT_EQ(host.read("QUENTR01.LOG"), c.result_log);
    EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n" + kSentWorkLog);
    EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
  }
}

struct DeliverableCase {
  const Deliverable* deliverable;
  const char* send_words;
  const char* receive_words;
};

// The two programs differ in their transfer words and batch list name only.
TEST(Send, BothDeliverablesWriteTheSameFilesFromTheSameInput) {
  const DeliverableCase cases[] = {
      {&kQuentrax, " sz -m @", " rz -Z UPLOAD/"},
      {&kTormavel, " sb -g @", " rb -g UPLOAD/"},
  };
  for (const DeliverableCase& c : cases) {
    const Deliverable& deliverable = *c.deliverable;
    SCOPED_TRACE(deliverable.module_name);
    const std::string control = std::string(deliverable.marker) + "01.CTL";
    const std::string result_log = std::string(deliverable.marker) + "01.LOG";
    const std::string tail = "-T1 -B2400 " + control;

    Host sending;
    sending.write(control, control_file({"Send B.ZIP", "Send A.TXT"}));
    write_files_to_send(sending);
    sending.write("standin-work.log", kSentWorkLog);
    EXPECT_EQ(sending.run(deliverable, tail), banner(deliverable) + echo_of_tail(deliverable));
    EXPECT_EQ(sending.read("dsz-record.txt"),
              arguments_recorded(std::string("port 1 handshake on; estimate 0 2400") +
                                 c.send_words + sending.main_directory() + deliverable.batch_list) +
                  "DSZWORK.LOG: absent\nlist: B.ZIP\\r\\nA.TXT\\r\\n\n");
    EXPECT_EQ(sending.read(deliverable.batch_list), "B.ZIP\r\nA.TXT\r\n");
    EXPECT_EQ(sending.read(result_log), "Sent B.ZIP 1\r\nSent A.TXT 1\r\n");
    // QUENTRAX asks for Fossil.cap and finds FOSSIL.CAP.
    EXPECT_EQ(sending.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");

    Host receiving;
    receiving.write(control, control_file({"Get UPLOAD/NOTES.TXT"}));
    receiving.write("standin-work.log",
                    lines({work_log_line('Z', "4096", foreign_path("UPLOAD~NOTES.TXT 0"))}));
    EXPECT_EQ(receiving.run(deliverable, tail), banner(deliverable) + echo_of_tail(deliverable));
    EXPECT_EQ(
        receiving.read("dsz-record.txt"),
        arguments_recorded(std::string("port 1 handshake on; estimate 0 2400") + c.receive_words) +
            "DSZWORK.LOG: absent\n");
    EXPECT_EQ(receiving.read(deliverable.batch_list), "");
    EXPECT_EQ(receiving.read(result_log), "Got " + host_path("UPLOAD~NOTES.TXT") + " 4096\r\n");
  }
}

// Systems that tell case apart in names may hold the variable in lower case.
TEST(Send, FindsTheMainDirectoryUnderTheLowerCaseName) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  write_files_to_send(host);
  host.write("standin-work.log", kSentWorkLog);
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL", MainDirectory::kLowerCaseName),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 sz -Z @" +
                               host.main_directory() + "@QUENTRA.LST") +
                "DSZWORK.LOG: absent\nlist: A.TXT\\r\\n\n");
  EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
}

struct SentCase {
  const char* name;
  std::initializer_list<std::string> body;
  std::initializer_list<std::string> work_log;  // none: DSZ left no work log
  std::string result_log;
};

// A listed file is credited when a line of the work log that is not marked
// E or L names a path with the same last component, without regard to case;
// each such line credits one listed file, in the order of the batch list.
TEST(Send, CreditsOnlyWhatTheWorkLogShowsSentWhole) {
  const SentCase cases[] = {
      {"no work log", {"Send A.TXT", "Send B.ZIP"}, {}, ""},
      {"nothing answered",
       {"Send A.TXT", "Send B.ZIP"},
       {work_log_line('E', "0", "A.TXT -1"), work_log_line('E', "0", "B.ZIP -1")},
       ""},
      {"the second file failed",
       {"Send A.TXT", "Send B.ZIP", "Send C.DOC"},
       {work_log_line('z', "10", "A.TXT -1"), work_log_line('L', "5", "B.ZIP -1"),
        work_log_line('z', "10", "C.DOC -1")},
       lines({"Sent A.TXT 1", "Sent C.DOC 1"})},
      {"a missing file is not credited",
       {"Send GONE.ZIP", "Send A.TXT"},
       {work_log_line('E', "0", "GONE.ZIP -1"), work_log_line('z', "10", "A.TXT -1")},
       lines({"Sent A.TXT 1"})},
      {"directories and case do not count",
       {"Send " + host_path("FILES~A.TXT"), "Send " + host_path("FILES~B.ZIP")},
       {work_log_line('z', "10", foreign_path("files~b.zip -1")),
        work_log_line('z', "10", "/other/a.txt -1")},
       lines(
           {"Sent " + host_path("FILES~A.TXT") + " 1", "Sent " + host_path("FILES~B.ZIP") + " 1"})},
      {"a file listed twice and sent once",
       {"Send A.TXT", "Send A.TXT"},
       {work_log_line('z', "10", "A.TXT -1")},
       lines({"Sent A.TXT 1"})},
      {"a file listed twice and sent twice",
       {"Send A.TXT", "Send B.ZIP", "Send A.TXT"},
       {work_log_line('z', "10", "A.TXT -1"), work_log_line('z', "10", "A.TXT -1")},
       lines({"Sent A.TXT 1", "Sent A.TXT 1"})},
      {"credits go to the first listings, whatever the work log's order",
       {"Send B.ZIP", "Send a.txt", "Send C.DOC", "Send A.TXT", "Send " + host_path("FILES~A.txt")},
       {work_log_line('z', "10", "/other/A.Txt -1"), work_log_line('E', "0", "A.TXT -1"),
        work_log_line('z', "10", "C.DOC -1"), work_log_line('z', "10", foreign_path("x~a.TXT -1")),
        work_log_line('z', "10", "B.ZIP -1")},
       lines({"Sent B.ZIP 1", "Sent a.txt 1", "Sent C.DOC 1", "Sent A.TXT 1"})},
      {"a line names no listed file",
       {"Send A.TXT"},
       {work_log_line('z', "10", "OTHER.TXT -1"), work_log_line('z', "10", "A.TXT -1")},
       lines({"Sent A.TXT 1"})},
      // A line that ends before column 51 names no file: it credits no
      // listed path, not even one whose last component is empty.
      {"a line without a file",
       {"Send " + host_path("FILES~"), "Send A.TXT"},
       {"z      10", work_log_line('z', "10", "")},
       ""},
      // dsz writes a path with blanks or tabs between quotes.
      {"paths between quotes",
       {"Send two words.zip", "Send A\tB.ZIP", "Send " + host_path("FILES~C D.TXT")},
       {work_log_line('z', "10", "\"two words.zip\" -1"),
        work_log_line('z', "10", "\"A\tB.ZIP\" -1"),
        work_log_line('z', "10", foreign_path("\"files~c d.txt\" -1"))},
       lines({"Sent two words.zip 1", "Sent A\tB.ZIP 1",
              "Sent " + host_path("FILES~C D.TXT") + " 1"})},
      // Windows opens "A.TXT  " and "C.DOC." as A.TXT and C.DOC; on POSIX
      // they are other files.
      {"trailing blanks and dots",
       {"Send A.TXT  ", "Send C.DOC."},
       {work_log_line('z', "10", "A.TXT -1"), work_log_line('z', "10", "C.DOC -1")},
       platform::line_feed_ends_lines() ? "" : lines({"Sent A.TXT   1", "Sent C.DOC. 1"})},
  };
  for (const SentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file(c.body));
    write_files_to_send(host);
    std::filesystem::create_directory(host.main_directory() + "FILES");
    std::string work_log;
    for (const std::string& line : c.work_log) {
      work_log += line + "\r\n";
    }
    if (!work_log.empty()) {
      host.write("standin-work.log", work_log);
    }
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read("QUENTR01.LOG"), c.result_log);
    EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n" + work_log);
    EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
  }
}

}  // namespace
}  // namespace scenarios
