/*
 * Moves the run's data between ranks with blocking MPI calls on one communicator. Most methods are
 * collective: every rank must make the same calls in the same order, with the same counts and
 * owner, or the job hangs. The others pair a sender with a receiver, and tags 7, 11 and 13 keep
 * gathers, carries and plain float transfers apart. Float blocks and long byte strings are cut
 * into pieces that both sides derive from the same count, so no piece needs a label.
 */
#include "collectives.h"

#include "interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace bcpolar::mpi {
namespace {

// Large transfers go in pieces, as MPI counts are ints.
constexpr int64_t kPiece = int64_t{1} << 28;

}  // namespace

// The communicator is borrowed, not duplicated, so it must stay valid as long as this object; MPI
// must already be initialized.
Communicator::Communicator(MPI_Comm comm) : comm_(comm) {
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
}

// The size travels first so that the other ranks can make room; an empty string ends there, with
// no second broadcast.
void Communicator::BroadcastBytes(std::string* bytes) const {
  int64_t size = static_cast<int64_t>(bytes->size());
  MPI_Bcast(&size, 1, MPI_INT64_T, 0, comm_);
  bytes->resize(static_cast<size_t>(size));
  for (int64_t done = 0; done < size; done += kPiece) {
    // With 2^28 + 5 bytes the first piece is 2^28 and the second 5.
    const int64_t count = size - done < kPiece ? size - done : kPiece;
    MPI_Bcast(bytes->data() + done, static_cast<int>(count), MPI_CHAR, 0, comm_);
  }
}

void Communicator::BroadcastFloats(float* values, int64_t count, int owner) const {
  for (int64_t done = 0; done < count; done += kPiece) {
    const int64_t piece = count - done < kPiece ? count - done : kPiece;
    MPI_Bcast(values + done, static_cast<int>(piece), MPI_FLOAT, owner, comm_);
  }
}

// `counts` must be identical on every rank and hold one entry per rank. With counts 3, 2, 2, rank
// 1 puts its block at offset 3 and the total is 7.
void Communicator::AllGatherFloats(const float* mine, const std::vector<int64_t>& counts,
                                   std::vector<float>* all) const {
  int64_t total = 0;
  for (int64_t count : counts) total += count;
  all->resize(static_cast<size_t>(total));
  // Each rank's block is broadcast by its owner in turn: no int overflow
  // of displacements, and the order is the rank order.
  int64_t offset = 0;
  for (int r = 0; r < size_; ++r) {
    // The own block must be in place before the broadcast, which sends from this same buffer.
    if (r == rank_) std::copy(mine, mine + counts[r], all->data() + offset);
    BroadcastFloats(all->data() + offset, counts[r], r);
    offset += counts[r];
  }
}

// Rank 0 copies its own block, then takes the others strictly in rank order, so a later rank may
// wait in its send until its turn.
void Communicator::GatherFloats(const float* mine, const std::vector<int64_t>& counts,
                                std::vector<float>* all) const {
  int64_t total = 0;
  for (int64_t count : counts) total += count;
  if (rank_ == 0) {
    all->resize(static_cast<size_t>(total));
    std::copy(mine, mine + counts[0], all->data());
  }
  int64_t offset = counts[0];
  for (int r = 1; r < size_; ++r) {
    // MPI keeps messages of one sender and tag in order, so the pieces land at the right offsets.
    for (int64_t done = 0; done < counts[r]; done += kPiece) {
      const int64_t piece = counts[r] - done < kPiece ? counts[r] - done : kPiece;
      if (rank_ == 0) {
        MPI_Recv(all->data() + offset + done, static_cast<int>(piece), MPI_FLOAT, r, 7, comm_,
                 MPI_STATUS_IGNORE);
      } else if (rank_ == r) {
        MPI_Send(mine + done, static_cast<int>(piece), MPI_FLOAT, 0, 7, comm_);
      }
    }
    offset += counts[r];
  }
}

void Communicator::SendFloats(const float* values, int64_t count, int to) const {
  for (int64_t done = 0; done < count; done += kPiece) {
    const int64_t piece = count - done < kPiece ? count - done : kPiece;
    MPI_Send(values + done, static_cast<int>(piece), MPI_FLOAT, to, 13, comm_);
  }
}

// `values` must already have room for `count` floats, and `count` must equal the sender's.
void Communicator::ReceiveFloats(float* values, int64_t count, int from) const {
  for (int64_t done = 0; done < count; done += kPiece) {
    const int64_t piece = count - done < kPiece ? count - done : kPiece;
    MPI_Recv(values + done, static_cast<int>(piece), MPI_FLOAT, from, 13, comm_, MPI_STATUS_IGNORE);
  }
}

int64_t Communicator::MaxAcross(int64_t value) const {
  int64_t result = 0;
  MPI_Allreduce(&value, &result, 1, MPI_INT64_T, MPI_MAX, comm_);
  return result;
}

// ComputeDistances passes INT64_MAX from a rank without a failing pair, so that value comes back
// only when no rank has one.
int64_t Communicator::MinAcross(int64_t value) const {
  int64_t result = 0;
  MPI_Allreduce(&value, &result, 1, MPI_INT64_T, MPI_MIN, comm_);
  return result;
}

uint32_t Communicator::OrAcross(uint32_t value) const {
  uint32_t result = 0;
  MPI_Allreduce(&value, &result, 1, MPI_UINT32_T, MPI_BOR, comm_);
  return result;
}

// Collective, as the split makes a temporary communicator per node, which must be freed. If the
// split fails, the rank counts itself alone.
int Communicator::RanksOnThisNode() const {
  MPI_Comm node;
  if (MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &node) != MPI_SUCCESS)
    return 1;
  int count = 1;
  MPI_Comm_size(node, &count);
  MPI_Comm_free(&node);
  return count;
}

bool Communicator::AnyAcross(bool value) const { return OrAcross(value ? 1u : 0u) != 0; }

namespace {

// Sent as raw bytes without conversion, so every rank must share one data layout.
struct CarryBytes {
  double exact;
  float chain;
  int32_t alive;
};

CarryBytes ToBytes(const PairSquareSum::Carry& carry) {
  return CarryBytes{carry.exact, carry.chain, carry.chainAlive ? 1 : 0};
}

PairSquareSum::Carry FromBytes(const CarryBytes& bytes) {
  PairSquareSum::Carry carry;
  carry.exact = bytes.exact;
  carry.chain = bytes.chain;
  carry.chainAlive = bytes.alive != 0;
  return carry;
}

}  // namespace

// Waits for the previous rank, which makes the ranks run in sequence; rank 0 has no predecessor
// and must not call it.
PairSquareSum::Carry Communicator::ReceiveCarry() const {
  CarryBytes bytes{};
  MPI_Recv(&bytes, sizeof bytes, MPI_BYTE, rank_ - 1, 11, comm_, MPI_STATUS_IGNORE);
  return FromBytes(bytes);
}

// Must not be called on the last rank, which has no successor.
void Communicator::SendCarry(const PairSquareSum::Carry& carry) const {
  CarryBytes bytes = ToBytes(carry);
  MPI_Send(&bytes, sizeof bytes, MPI_BYTE, rank_ + 1, 11, comm_);
}

// Every rank passes a carry, but all except the last rank's are overwritten.
PairSquareSum::Carry Communicator::BroadcastCarryFromLast(const PairSquareSum::Carry& carry) const {
  CarryBytes bytes = ToBytes(carry);
  MPI_Bcast(&bytes, sizeof bytes, MPI_BYTE, size_ - 1, comm_);
  return FromBytes(bytes);
}

// Goes in one piece, so the length must fit in an int.
void Communicator::BroadcastString(std::string* text, int owner) const {
  int64_t size = static_cast<int64_t>(text->size());
  MPI_Bcast(&size, 1, MPI_INT64_T, owner, comm_);
  text->resize(static_cast<size_t>(size));
  if (size > 0) MPI_Bcast(text->data(), static_cast<int>(size), MPI_CHAR, owner, comm_);
}

std::string Communicator::WriteAtOffsets(const std::string& path, const std::string& head,
                                         int64_t offset, const char* data, int64_t size) const {
  MPI_File file;
  const int opened = MPI_File_open(comm_, path.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file);
  // The outcome is shared so that no rank enters the collective writes while another has left.
  if (AnyAcross(opened != MPI_SUCCESS)) {
    if (opened == MPI_SUCCESS) MPI_File_close(&file);
    return "could not open " + path + " for writing";
  }
  bool failed = false;
  // A short write counts as a failure even when MPI reports success. Failures are only noted here,
  // because returning early would leave the other ranks waiting.
  auto check = [&](int code, const MPI_Status& status, int64_t expected) {
    int written = 0;
    if (code != MPI_SUCCESS || MPI_Get_count(&status, MPI_BYTE, &written) != MPI_SUCCESS ||
        written != expected)
      failed = true;
  };
  if (rank_ == 0 && !head.empty()) {
    MPI_Status status;
    check(MPI_File_write_at(file, 0, head.data(), static_cast<int>(head.size()), MPI_BYTE, &status),
          status, static_cast<int64_t>(head.size()));
  }
  // Ranks with less data join the remaining calls with zero bytes: if the largest part needs 2
  // pieces, a rank with 100 bytes writes 100, then 0 at its end.
  const int64_t pieces = MaxAcross((size + kPiece - 1) / kPiece);
  for (int64_t k = 0; k < pieces; ++k) {
    const int64_t done = k * kPiece < size ? k * kPiece : size;
    const int64_t piece = size - done < kPiece ? size - done : kPiece;
    MPI_Status status;
    check(MPI_File_write_at_all(file, offset + done, data + done, static_cast<int>(piece), MPI_BYTE,
                                &status),
          status, piece);
  }
  if (MPI_File_close(&file) != MPI_SUCCESS) failed = true;
  return AnyAcross(failed) ? "could not write " + path + " (is the disk full?)" : "";
}

void Communicator::Abort(const std::string& message) const {
  // The job ends here: rank 0's temporary outputs go first, as on a signal.
  host::RemoveTemporaryFilesNow();
  std::fprintf(stderr, "bcpolar-mpi: rank %d: %s\n", rank_, message.c_str());
  std::fflush(stderr);
  MPI_Abort(comm_, 1);
  // Keeps the promise not to return, should MPI_Abort come back.
  std::abort();
}

}  // namespace bcpolar::mpi
