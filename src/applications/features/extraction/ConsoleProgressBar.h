#pragma once

#include <chrono>
#include <iostream>
#include <mutex>

// A progress bar on the standard output for long console runs:
// "[=====>     ] 50% 1.234s" redrawn in place (carriage return). Steps may
// come from several threads.
class ConsoleProgressBar
{
public:
  explicit ConsoleProgressBar(double total, std::ostream& stream = std::cout)
    : m_total(total), m_stream(stream), m_start(std::chrono::steady_clock::now())
  {
  }

  // Redraws only when the bar or its percentage moves, or a tenth of a
  // second has passed: a lattice run steps tens of thousands of times, and a
  // redraw that shows the same bar only costs the threads their lock.
  void Step()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count += 1;
    const auto now = std::chrono::steady_clock::now();
    if (Shown() != m_shown || now - m_lastDraw >= std::chrono::milliseconds(100))
    {
      DrawLocked();
    }
  }
  void Draw()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    DrawLocked();
  }
  // Draws the final state and ends the line.
  void Finish()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    DrawLocked();
    m_stream << std::endl;
  }

private:
  // The bar's position and percentage, as one number.
  long Shown() const
  {
    const double progress = m_total > 0 ? m_count / m_total : 1.0;
    return static_cast<long>(m_width * progress + 0.5) * 1000 + static_cast<long>(progress * 100.0);
  }

  void DrawLocked()
  {
    m_shown = Shown();
    m_lastDraw = std::chrono::steady_clock::now();
    const double progress = m_total > 0 ? m_count / m_total : 1.0;
    const long position = static_cast<long>(m_width * progress + 0.5);
    const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    m_stream << "[";
    for (long i = 0; i < m_width; ++i)
    {
      m_stream << (i < position ? '=' : (i == position ? '>' : ' '));
    }
    m_stream << "] " << static_cast<int>(progress * 100.0) << "% " << static_cast<double>(elapsed) / 1000.0 << "s\r";
    m_stream.flush();
  }

  double m_count = 0;
  double m_total;
  const long m_width = 100;
  std::ostream& m_stream;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
  long m_shown = -1;
  std::mutex m_mutex;
};
