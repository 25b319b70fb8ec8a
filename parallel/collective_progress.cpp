#include "parallel/collective_progress.hpp"

#include <mpi.h>

#include <thread>

#include "parallel/parallel.hpp"
#include "parallel/process_output.hpp"

namespace kvora::parallel {

namespace {

// A word: the calls entered, times 2, plus 1 once the process has stopped.  Written by its
// own process only, written and read by accumulate operations of MPI (atomic for one
// element).
std::int64_t word_of(std::int64_t collectives, bool stopped) { return 2 * collectives + (stopped ? 1 : 0); }

struct Board {
  MPI_Win window = MPI_WIN_NULL;
  std::int64_t entered = 0;  // calls this process entered
};
Board board;

void publish(std::int64_t word) {
  const int me = parallel.process_id;
  MPI_Accumulate(&word, 1, MPI_INT64_T, me, 0, 1, MPI_INT64_T, MPI_REPLACE, board.window);
  MPI_Win_flush(me, board.window);
}

std::int64_t read_word(int rank) {
  std::int64_t word = 0;
  MPI_Fetch_and_op(nullptr, &word, MPI_INT64_T, rank, 0, MPI_NO_OP, board.window);
  MPI_Win_flush(rank, board.window);
  return word;
}

}  // namespace

void open_progress_board() {
  board = Board{};
  MPI_Info info;
  MPI_Info_create(&info);
  MPI_Info_set(info, "accumulate_ops", "same_op_no_op");
  std::int64_t* own = nullptr;
  MPI_Win_allocate(sizeof(std::int64_t), sizeof(std::int64_t), info, MPI_COMM_WORLD, &own, &board.window);
  MPI_Info_free(&info);
  MPI_Win_lock_all(MPI_MODE_NOCHECK, board.window);
  *own = word_of(0, false);
  MPI_Win_sync(board.window);
  MPI_Barrier(MPI_COMM_WORLD);  // every word is set before any is read
}

void close_progress_board() {
  if (board.window == MPI_WIN_NULL) return;
  enter_collective();  // a process that stopped sees this one go past
  MPI_Win_unlock_all(board.window);
  MPI_Win_free(&board.window);
  board = Board{};
}

void enter_collective() {
  forget_process_output();
  if (board.window == MPI_WIN_NULL) return;
  publish(word_of(++board.entered, false));
}

StopMessage settle_stop_message() {
  if (board.window == MPI_WIN_NULL) return StopMessage::print;
  const std::int64_t mine = word_of(board.entered, true);
  publish(mine);
  for (int rank = 0; rank < parallel.process_id; ++rank) {
    for (;;) {
      const std::int64_t word = read_word(rank);
      if (word == mine) return StopMessage::left_to_lower_rank;
      if (word % 2 == 1 || word / 2 > board.entered) break;  // stopped elsewhere, or went past
      std::this_thread::yield();  // not there yet: it either gets there or goes past
    }
  }
  return StopMessage::print;
}

Progress progress_of(int rank) {
  if (board.window == MPI_WIN_NULL) return {};
  const std::int64_t word = read_word(rank);
  return {word / 2, word % 2 == 1};
}

}  // namespace kvora::parallel
