// Addresses outside the page, given by configuration: reserved placeholders until the project has its own.
export const donationUrl = 'https://donate.brask.invalid/';
export const listingSiteUrl = 'https://www.mudconnect.com/';
