#pragma once
// The record pass's three result files written by the threads, each piece
// at offsets of its own: the offsets are a running sum taken in record
// order. The files are handed over by their channels for the pass and taken
// back at its end: holding every placed byte (the normal end), cut back to
// what the console has shown (an early end), or standing as one writer
// alone would after that (the line reader goes on).
#include "checker/piece_output.hpp"
#include "textio/channels.hpp"

namespace talquin {

class SpreadWriter {
 public:
  // Hands the files over and writes the bytes that waited in their
  // channels' blocks at their places. False when a file is not regular or
  // such a write failed: every file is then its channel's as before.
  bool begin();
  // The offsets of a piece of these sizes: the next bytes of each file.
  FileSizes place(const FileSizes& piece);
  int handle(std::size_t place) const { return files_[place].handle; }
  // The files hold these bytes for certain; an early end cuts them back to it.
  void commit(const FileSizes& sizes) { committed_ = sizes; }
  const FileSizes& committed() const { return committed_; }

  void end_placed();
  void end_committed();
  void end_for_one_writer();

 private:
  SpreadFile files_[record_files];
  FileSizes next_;
  FileSizes committed_;
  bool handed_ = false;
};

}  // namespace talquin
