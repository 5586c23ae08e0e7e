// The queue's search box: finds a buyer's jobs, or an item, in the queue, the
// order history and a past show.

// Whether `job` matches what the seller typed: a buyer or item holding the
// text (case aside), or the buyer's number ("7" or "#7"). Empty text matches
// every job.
export function matchesSearch(job, query) {
  const wanted = String(query ?? '')
    .trim()
    .toLocaleLowerCase();
  if (wanted === '') return true;
  const number = /^#?(\d+)$/.exec(wanted);
  if (number && job.buyerNumber === Number(number[1])) return true;
  return [job.buyer, job.item].some((value) => typeof value === 'string' && value.toLocaleLowerCase().includes(wanted));
}
