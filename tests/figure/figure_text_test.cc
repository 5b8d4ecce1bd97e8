// The boxes of names are those the renderer draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "figure/rendered_boxes.h"
#include "figure_text.h"

namespace bcpolar::testing {
namespace {

TEST(FigureTextTest, MeasuredBoxHoldsTheRenderedInk) {
  for (bool italic : {false, true})
    for (const char* text : {"Achillea millefolium", "Empenigr", "19", "Sch\xC3\xB6nus", "MWmil"}) {
      host::TextExtent extent = host::MeasureFigureText(text, 10, italic);
      std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400pt\" height=\"50pt\" "
                        "viewBox=\"0 0 400 50\"><text id=\"t\" x=\"" + std::to_string(10 + extent.origin) + "\" y=\"" + std::to_string(10 + extent.ascent) +
                        "\" font-family=\"DejaVu Sans\" font-size=\"10\"" +
                        (italic ? " font-style=\"italic\"" : "") + ">" + text + "</text></svg>";
      RenderedBox ink = RenderedBoxes(svg, {"t"})["t"];
      EXPECT_GE(ink.left, 10 - 0.05) << text;
      EXPECT_LE(ink.right, 10 + extent.width + 0.05) << text;
      EXPECT_GT(ink.right - ink.left, 0.75 * extent.width) << text;  // a measure, not a bound
      EXPECT_GE(ink.top, 10 - 0.05) << text;
      EXPECT_LE(ink.bottom, 10 + extent.height + 0.05) << text;
    }
}

TEST(FigureTextTest, ABatchOnThreadsGivesTheExtentsOfOneAtATime) {
  // Enough names for several threads. The layout engine takes sizes in
  // 1/1024 units, so 9 and 9 + 1e-6 set the same letters while the cache
  // keeps them apart: the batch is measured afresh on its threads.
  std::vector<std::string> texts;
  for (int k = 0; k < 1500; ++k) texts.push_back((k % 3 ? "Sp" : "Carex r\xC3\xB6") + std::to_string(k * 7919 % 100000));
  for (bool italic : {false, true}) {
    const std::vector<host::TextExtent> batch = host::MeasureFigureTexts(texts, 9 + 1e-6, italic, false, 4);
    ASSERT_EQ(batch.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k) {
      const host::TextExtent one = host::MeasureFigureText(texts[k], 9, italic);
      EXPECT_EQ(batch[k].width, one.width) << texts[k];
      EXPECT_EQ(batch[k].height, one.height) << texts[k];
      EXPECT_EQ(batch[k].ascent, one.ascent) << texts[k];
      EXPECT_EQ(batch[k].origin, one.origin) << texts[k];
    }
  }
}

TEST(FigureTextTest, ABatchWithRepeatsAndTextsMeasuredBefore) {
  // Each text holds a '?', which a control byte also shows as: the single
  // call measures that other spelling, so that neither answer comes from
  // the other's cache. Repeats within the batch and a text measured before
  // take the same extents; below a few hundred texts one thread measures.
  auto spelledOtherwise = [](std::string text) {
    for (char& c : text)
      if (c == '?') c = '\x01';
    return text;
  };
  for (int count : {40, 700}) {
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k)
      texts.push_back(std::to_string(count) + " Site? " + std::to_string(k % 250) + (k % 3 == 0 ? " \xC3\xB6" : ""));
    for (bool italic : {false, true}) {
      host::MeasureFigureText(texts[4], 7.5, italic);
      const std::vector<host::TextExtent> batch = host::MeasureFigureTexts(texts, 7.5, italic, false, 3);
      ASSERT_EQ(batch.size(), texts.size());
      for (size_t k = 0; k < texts.size(); ++k) {
        const host::TextExtent one = host::MeasureFigureText(spelledOtherwise(texts[k]), 7.5, italic);
        EXPECT_EQ(batch[k].width, one.width) << texts[k];
        EXPECT_EQ(batch[k].height, one.height) << texts[k];
        EXPECT_EQ(batch[k].ascent, one.ascent) << texts[k];
        EXPECT_EQ(batch[k].origin, one.origin) << texts[k];
      }
    }
  }
  EXPECT_TRUE(host::MeasureFigureTexts({}, 7.5, false, false, 4).empty());
}

TEST(FigureTextTest, HeightKnownFromTheLettersIsTheMeasuredOne) {
  // Every pair of printable letters (a line's box is the union of its
  // letters' as long as no substitution joins or replaces them), and
  // longer names, in the styles and at sizes the figure uses.
  std::vector<std::string> texts;
  for (char a = 0x20; a < 0x7F; ++a)
    for (char b = 0x20; b < 0x7F; ++b) texts.push_back(std::string{a, b});
  for (const char* name : {"P1", "P32763", "S-01_B", "X", "QW3RTY", "Moss12", "ABCD", "Empenigr", "a b", "fi", "j"})
    texts.push_back(name);
  size_t known = 0;
  for (double size : {6.0, 6.61, 7.5, 8.0})
    for (bool italic : {false, true}) {
      const std::vector<host::TextExtent> extents = host::MeasureFigureTexts(texts, size, italic, false, 4);
      for (size_t k = 0; k < texts.size(); ++k) {
        double height = -1, leastWidth = -1;
        if (!host::FigureTextFromLetters(texts[k], size, italic, false, &height, &leastWidth)) continue;
        ++known;
        ASSERT_EQ(height, extents[k].height) << texts[k] << " at " << size << (italic ? " italic" : "");
        ASSERT_LE(leastWidth, extents[k].width) << texts[k];
      }
      double height, leastWidth;
      // Names of sample units such as these are told from their letters.
      EXPECT_TRUE(host::FigureTextFromLetters("P32763", size, italic, false, &height, &leastWidth));
      EXPECT_GT(leastWidth, 0.4 * size);
      EXPECT_TRUE(host::FigureTextFromLetters("S-01_B", size, italic, false, &height, &leastWidth));
      EXPECT_FALSE(host::FigureTextFromLetters("Sch\xC3\xB6nus", size, italic, false, &height, &leastWidth));
      EXPECT_FALSE(host::FigureTextFromLetters("", size, italic, false, &height, &leastWidth));
      EXPECT_FALSE(host::FigureTextFromLetters("a\tb", size, italic, false, &height, &leastWidth));
    }
  EXPECT_GT(known, texts.size());
}

}  // namespace
}  // namespace bcpolar::testing
