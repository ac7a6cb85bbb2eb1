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
        drop_oldest_point();
    // A script plots a handful of series, often one at a time: the last one is tried first.
    if (runs_.empty() || runs_.back().count == MAX_RUN || series_[runs_.back().series] != series)
        runs_.push_back({series_index(series), 0});
    ++runs_.back().count;
    points_.push_back({x, y});
    wake_reader();
}

void ScriptOutbox::plot_clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Points not yet shown would be cleared at once: they need not wait.
    forget_points();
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
    batch.series = std::move(series_);
    batch.runs.assign(runs_.begin(), runs_.end());
    batch.points.assign(points_.begin(), points_.end());
    batch.plot_cleared = plot_cleared_;
    notices_.clear();
    forget_points();
    pending_lines_ = 0;
    pending_bytes_ = 0;
    plot_cleared_ = false;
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

std::uint32_t ScriptOutbox::series_index(const std::string& series)
{
    if (const auto found = series_indexes_.find(series); found != series_indexes_.end())
        return found->second;
    // Names no waiting point uses are let go once they outnumber the runs twice over, which
    // keeps them bounded whatever names a script makes up, at little cost per point.
    constexpr std::size_t SLACK = 64;
    static_assert(2 * MAX_PENDING_POINTS + SLACK < std::size_t{1} << 24, "a run's series index");
    if (series_.size() >= 2 * runs_.size() + SLACK)
        forget_unused_series();
    const auto index = static_cast<std::uint32_t>(series_.size());
    series_indexes_.emplace(series, index);
    series_.push_back(series);
    return index;
}

void ScriptOutbox::drop_oldest_point()
{
    points_.pop_front();
    if (--runs_.front().count == 0)
        runs_.pop_front();
}

void ScriptOutbox::forget_unused_series()
{
    std::vector<std::string> used;
    std::unordered_map<std::string, std::uint32_t> indexes;
    for (PlotRun& run : runs_) {
        const auto [found, added] =
            indexes.try_emplace(series_[run.series], static_cast<std::uint32_t>(used.size()));
        if (added)
            used.push_back(found->first);
        run.series = found->second;
    }
    series_ = std::move(used);
    series_indexes_ = std::move(indexes);
}

void ScriptOutbox::forget_points()
{
    series_.clear();
    series_indexes_.clear();
    runs_.clear();
    points_.clear();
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
