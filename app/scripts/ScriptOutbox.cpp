/*
 * Holds a run's reports, under one mutex, until a reader takes them all at once. The first report
 * after a take() calls the wake function and later ones stay silent, so a burst costs one wake.
 * Waiting lines and points are bounded by dropping the oldest; lines leave a count of what was
 * skipped, while start and end notices are never dropped.
 */
#include "scripts/ScriptOutbox.hpp"

#include "common/TextCut.hpp"

#include <iterator>
#include <utility>

namespace korvan::controller {

ScriptOutbox::ScriptOutbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void ScriptOutbox::set_script(const std::string& script)
{
    std::lock_guard<std::mutex> hold(mutex_);
    script_ = script;
}

void ScriptOutbox::print(const std::string& text)
{
    // Cut before locking, so a long text does not hold up the reader.
    korvan::gui::TextCut cut = korvan::gui::cut_text(text, MAX_LINE_CHARACTERS);
    std::lock_guard<std::mutex> hold(mutex_);
    // Several short lines may have to go to make room for one long one. The test for pending lines
    // ends the loop once none is left, and the new line is then queued whatever its size.
    while (pending_lines_ > 0 && (pending_lines_ == MAX_PENDING_LINES ||
                                  pending_bytes_ + cut.kept.size() > MAX_PENDING_BYTES))
        drop_oldest_line();
    pending_bytes_ += cut.kept.size();
    notices_.push_back(
        {Kind::line, std::move(cut.kept), cut.left_out, korvan::script::RunOutcome::finished, {}});
    ++pending_lines_;
    wake_reader();
}

void ScriptOutbox::plot(const std::string& series, double x, double y)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (points_.size() == MAX_PENDING_POINTS)
        points_.pop_front();
    points_.push_back({series, x, y});
    wake_reader();
}

void ScriptOutbox::plot_clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Points not yet shown would be cleared at once: they need not wait.
    points_.clear();
    // One flag is enough for a batch: the earlier points are gone, so those in it were all plotted
    // after the last clearing.
    plot_cleared_ = true;
    wake_reader();
}

void ScriptOutbox::started()
{
    std::lock_guard<std::mutex> hold(mutex_);
    push({Kind::started, {}, 0, korvan::script::RunOutcome::finished, script_});
}

void ScriptOutbox::ended(korvan::script::RunOutcome outcome, const std::string& message,
                         int exit_status)
{
    korvan::gui::TextCut cut = korvan::gui::cut_text(message, MAX_LINE_CHARACTERS);
    std::lock_guard<std::mutex> hold(mutex_);
    push({Kind::ended, std::move(cut.kept), cut.left_out, outcome, script_, exit_status});
}

ScriptOutbox::Batch ScriptOutbox::take()
{
    Batch batch;
    std::lock_guard<std::mutex> hold(mutex_);
    batch.notices.assign(std::make_move_iterator(notices_.begin()),
                         std::make_move_iterator(notices_.end()));
    batch.points.assign(std::make_move_iterator(points_.begin()),
                        std::make_move_iterator(points_.end()));
    batch.plot_cleared = plot_cleared_;
    notices_.clear();
    points_.clear();
    pending_lines_ = 0;
    pending_bytes_ = 0;
    plot_cleared_ = false;
    // Reset under the same lock that emptied the queues, so the next report wakes the reader again
    // and none is left lying.
    woken_ = false;
    return batch;
}

void ScriptOutbox::detach()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Later reports are still queued, but they wake nobody.
    wake_ = nullptr;
}

// The caller must hold the lock.
void ScriptOutbox::push(Notice notice)
{
    notices_.push_back(std::move(notice));
    wake_reader();
}

void ScriptOutbox::drop_oldest_line()
{
    // The oldest line sits behind at most a start notice and a skipped notice, so the walk
    // is short; a skipped notice right before it absorbs it, which keeps their order.
    for (auto it = notices_.begin(); it != notices_.end(); ++it) {
        if (it->kind != Kind::line)
            continue;
        // Subtracted while the text is still there, as both branches below discard it.
        pending_bytes_ -= it->text.size();
        // With lines A, B and C waiting, dropping A puts a notice with count 1 in its place;
        // dropping B raises it to 2 and erases B. For a skipped notice the count means lines, for
        // a printed line the characters cut off.
        if (it != notices_.begin() && std::prev(it)->kind == Kind::skipped) {
            ++std::prev(it)->count;
            notices_.erase(it);
        } else {
            *it = Notice{Kind::skipped, {}, 1, korvan::script::RunOutcome::finished, {}};
        }
        --pending_lines_;
        return;
    }
}

void ScriptOutbox::wake_reader()
{
    // Called with the lock held, so detach() cannot return while a wake is under way.
    if (woken_ || !wake_)
        return;
    // Set before the call and cleared by take(), so the reader is not woken again for the same
    // batch.
    woken_ = true;
    wake_();
}

} // namespace korvan::controller
