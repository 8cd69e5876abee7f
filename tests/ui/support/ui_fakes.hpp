#pragma once
// Fakes for the window's tests: a collector that delivers snapshots on demand,
// an AI client with canned answers, a scheduler whose time moves by hand and
// a thread launcher that keeps jobs until the test runs them.
