#pragma once
// Where the seat table (net) reaches the rules: it owns the seats and their
// lock below the rules, so it tells the watcher the rules install
// (rules/match_inputs.h) once a seat has been taken or let go. Called on
// the thread that changed the seat, with no lock of the match held. It
// keeps no state of its own: what it learns goes into the match.

class Match;

class SeatWatcher {
public:
    virtual ~SeatWatcher() = default;
    virtual void Joined(Match& /*match*/, int /*seat*/) const {}
    virtual void Left(Match& /*match*/, int /*seat*/) const {}
};
