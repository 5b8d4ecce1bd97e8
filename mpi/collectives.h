// Every MPI call of bcpolar-mpi, on the one communicator the run is given.
// The rest of the front sees only this interface, so that which
// collectives a run makes (and in which order) can be read in one file.
#ifndef BCPOLAR_MPI_COLLECTIVES_H_
#define BCPOLAR_MPI_COLLECTIVES_H_

#include <cstdint>
#include <string>
#include <vector>

#include <mpi.h>

#include "ordination/pair_square_sum.h"

namespace bcpolar::mpi {

class Communicator {
 public:
  explicit Communicator(MPI_Comm comm);
  int rank() const { return rank_; }
  int size() const { return size_; }
  bool root() const { return rank_ == 0; }

  // Rank 0's bytes into *bytes on every rank.
  void BroadcastBytes(std::string* bytes) const;
  // `count` floats from `owner` to every rank.
  void BroadcastFloats(float* values, int64_t count, int owner) const;
  // Every rank's block of floats, concatenated in rank order, on every
  // rank; counts[r] floats come from rank r.
  void AllGatherFloats(const float* mine, const std::vector<int64_t>& counts,
                       std::vector<float>* all) const;
  // The same onto rank 0 alone (*all is left alone elsewhere).
  void GatherFloats(const float* mine, const std::vector<int64_t>& counts,
                    std::vector<float>* all) const;
  // `count` floats from this rank to rank `to`, and their receipt there.
  void SendFloats(const float* values, int64_t count, int to) const;
  void ReceiveFloats(float* values, int64_t count, int from) const;
  // The smallest of every rank's value, on every rank.
  int64_t MinAcross(int64_t value) const;
  // The largest of every rank's value, on every rank.
  int64_t MaxAcross(int64_t value) const;
  // The bitwise or of every rank's value, on every rank.
  uint32_t OrAcross(uint32_t value) const;
  // Whether any rank passed true.
  bool AnyAcross(bool value) const;
  // The ranks of this communicator on this rank's node.
  int RanksOnThisNode() const;
  // A running sum handed from rank r to rank r + 1.
  PairSquareSum::Carry ReceiveCarry() const;
  void SendCarry(const PairSquareSum::Carry& carry) const;
  // The last rank's carry on every rank.
  PairSquareSum::Carry BroadcastCarryFromLast(const PairSquareSum::Carry& carry) const;
  // A string from `owner` to every rank.
  void BroadcastString(std::string* text, int owner) const;

  // Writes `size` bytes at `data` at `offset` of the existing file `path`,
  // every rank its own part in collective writes (MPI_File_write_at_all,
  // in pieces below 2 GiB, every rank making the same number of calls);
  // rank 0 first writes `head` at offset 0. Returns "" on every rank, or on
  // every rank why it failed.
  std::string WriteAtOffsets(const std::string& path, const std::string& head, int64_t offset,
                             const char* data, int64_t size) const;

  // Ends the whole job: prints "bcpolar-mpi: rank R: message" and aborts
  // every rank.
  [[noreturn]] void Abort(const std::string& message) const;

 private:
  MPI_Comm comm_;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_COLLECTIVES_H_
