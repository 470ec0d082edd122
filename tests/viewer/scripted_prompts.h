// The browser's questions answered from a script, and what it tells kept, so that a test drives
// the real window without a dialog waiting for a person.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "prompts.h"

namespace viewer_testing {

// Each choose_* call takes the front of its queue and returns false once that queue is empty. The
// other calls only record what the window asked or told, for the test to read afterward.
class ScriptedPrompts : public vondview::Prompts {
public:
    bool choose_package(HWND, std::wstring& path) override { return take(packages, path); }
    bool choose_output_folder(HWND, std::wstring& folder) override { return take(output_folders, folder); }
    bool choose_files(HWND, bool, std::vector<std::wstring>& files) override
    {
        if (file_choices.empty())
            return false;
        files = file_choices.front();
        file_choices.pop_front();
        return true;
    }
    bool choose_source_folder(HWND, std::wstring& folder) override { return take(source_folders, folder); }
    // The path is recorded before the answer queue is checked, so asked_existing counts every
    // question. An empty queue gives a value-initialized answer.
    vondview::ExistingFileAnswer ask_existing_file(HWND, const std::wstring& path) override
    {
        asked_existing.push_back(path);
        if (existing_answers.empty())
            return {};
        vondview::ExistingFileAnswer answer = existing_answers.front();
        existing_answers.pop_front();
        return answer;
    }
    // Gives confirm_answer without consuming it, so one setting answers every question until the
    // test changes it.
    bool confirm(HWND, const std::wstring& question) override
    {
        questions.push_back(question);
        return confirm_answer;
    }
    // told and told_errors grow together, so the same index in each refers to one message.
    void tell(HWND, const std::wstring& message, bool is_error) override
    {
        told.push_back(message);
        told_errors.push_back(is_error);
    }
    void open_with_system(HWND, const std::wstring& path) override { opened.push_back(path); }

    std::deque<std::wstring> packages;
    std::deque<std::wstring> output_folders;
    std::deque<std::vector<std::wstring>> file_choices;
    std::deque<std::wstring> source_folders;
    std::deque<vondview::ExistingFileAnswer> existing_answers;
    bool confirm_answer = true;

    std::vector<std::wstring> asked_existing;
    std::vector<std::wstring> questions;
    std::vector<std::wstring> told;
    std::vector<bool> told_errors;
    std::vector<std::wstring> opened;

private:
    // Shared by the single-path choosers. When the queue is empty, out is left untouched.
    static bool take(std::deque<std::wstring>& queue, std::wstring& out)
    {
        if (queue.empty())
            return false;
        out = queue.front();
        queue.pop_front();
        return true;
    }
};

}  // namespace viewer_testing
