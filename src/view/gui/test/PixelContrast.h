#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cmath>
#include <map>

// Contrast of colours as a reader sees them: the ratio of relative
// luminances, (L1 + 0.05) / (L2 + 0.05), with the sRGB transfer curve
// undone per channel (WCAG 2). Black on white gives 21, a colour on itself 1.
namespace pixel_contrast
{
inline double channel(int value)
{
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(QRgb colour)
{
  return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

inline double contrast(QRgb a, QRgb b)
{
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have: the surface behind a glyph.
inline QRgb commonColour(const QImage& image, const QRect& area)
{
  std::map<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      ++counts[image.pixel(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
    ->first;
}

inline QRgb commonColour(const QImage& image)
{
  return commonColour(image, image.rect());
}

// The pixel of the area that stands out most from the colour: the core of a
// glyph drawn on it (antialiased edges lie between the two).
inline QRgb strongestPixel(const QImage& image, const QRect& area, QRgb against)
{
  QRgb best = against;
  double bestContrast = 1.0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
    {
      const double c = contrast(image.pixel(x, y), against);
      if (c > bestContrast)
      {
        bestContrast = c;
        best = image.pixel(x, y);
      }
    }
  return best;
}

// The largest contrast of a pixel inside the rectangle with the colour.
inline double strongestContrast(const QImage& image, const QRect& area, QRgb against)
{
  return contrast(strongestPixel(image, area, against), against);
}
} // namespace pixel_contrast
